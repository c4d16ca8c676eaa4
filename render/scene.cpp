// Scene set-up: projection, fog, lights and the figure's starting orientation.
// Runs once, right after the rendering context is made current.
#include "render/render.h"

#include "app/view_state.h"
#include "platform/platform.h"

// Directions of lights 1 to 6, eye space, w = 0 (directional).
const float kLightPositions[6][4] = {
    {-10.0f, 14.0f, 4.0f, 0.0f}, {5.0f, -6.0f, -2.0f, 0.0f}, {0.0f, -3.0f, 4.0f, 0.0f},
    {0.0f, -2.0f, -5.0f, 0.0f},  {0.0f, 0.0f, -8.0f, 0.0f},  {-20.0f, -10.0f, -2.0f, 0.0f},
};

namespace {

const float kLight0Position[4] = {0.7f, 0.7f, 1.25f, 0.0f};

// Colours of lights 1 to 6; light 0 keeps OpenGL's defaults.
const float kLightAmbient[6][4] = {
    {0.35f, 0.35f, 0.65f, 1.0f}, {0.65f, 0.2f, 0.2f, 1.0f},  {0.65f, 0.2f, 0.2f, 1.0f},
    {0.55f, 0.55f, 0.55f, 1.0f}, {0.05f, 0.6f, 0.05f, 1.0f}, {0.4f, 0.4f, 0.4f, 1.0f},
};
const float kLightDiffuse[6][4] = {
    {0.3f, 0.2f, 0.5f, 1.0f}, {0.4f, 0.3f, 0.3f, 1.0f}, {0.4f, 0.4f, 0.05f, 1.0f},
    {0.4f, 0.5f, 0.3f, 1.0f}, {0.0f, 0.5f, 0.0f, 1.0f}, {0.4f, 0.4f, 0.05f, 1.0f},
};
const float kLightSpecular[6][4] = {
    {0.2f, 0.2f, 0.65f, 1.0f}, {0.65f, 0.85f, 0.85f, 1.0f}, {0.65f, 0.65f, 0.85f, 1.0f},
    {0.2f, 0.7f, 0.35f, 1.0f}, {0.05f, 0.6f, 0.18f, 1.0f},  {0.65f, 0.55f, 0.55f, 1.0f},
};

// 0.24300002: one unit in the last place above the float nearest 0.243
// (bit pattern 0x3E78D4FF).
const float kFogDensity = 0x1.F1A9FEp-3f;
const float kFogColor[4] = {0.4f, 0.4f, 0.5f, 1.0f};

// Orthographic bounds; the figure's centre sits at 5.5 / 6.8 of the width.
const float kLeft = -5.5f;
const float kRight = 1.3f;
const float kBottom = -3.3f;
const float kTop = 3.3f;
const double kNear = -8.0;
const double kFar = 8.0;

}  // namespace

void SetIdentity(float* matrix)
{
    for (int i = 0; i < 16; ++i) {
        matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
}

void SetProjection(void)
{
    const float aspect = (float)((double)ViewState.windowWidth / (double)ViewState.windowHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho((double)aspect * (double)kLeft, (double)aspect * (double)kRight, (double)kBottom, (double)kTop, kNear,
            kFar);
    glMatrixMode(GL_MODELVIEW);
}

void InitScene(void)
{
    glFogi(GL_FOG_MODE, GL_EXP2);
    glFogf(GL_FOG_DENSITY, kFogDensity);
    glFogfv(GL_FOG_COLOR, kFogColor);

    SetProjection();

    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);

    // The modelview matrix is the identity here, so every position below is
    // an eye-space direction: the lights stay put while the figure turns.
    glLightfv(GL_LIGHT0, GL_POSITION, kLight0Position);
    glEnable(GL_LIGHT0);
    for (int i = 0; i < 6; ++i) {
        const GLenum light = (GLenum)(GL_LIGHT1 + i);
        glLightfv(light, GL_POSITION, kLightPositions[i]);
        glLightfv(light, GL_AMBIENT, kLightAmbient[i]);
        glLightfv(light, GL_DIFFUSE, kLightDiffuse[i]);
        glLightfv(light, GL_SPECULAR, kLightSpecular[i]);
        if (light != GL_LIGHT2) {  // DrawFrame enables light 2 itself
            glEnable(light);
        }
    }

    SetIdentity(ViewState.orientation);
}

void SetInitialOrientation(void)
{
    // orientation := Rx(-90) * Ry(-26.5): the plane y = -1 faces the viewer,
    // turned 26.5 degrees within the screen.
    SetIdentity(ViewState.orientation);
    glPushMatrix();
    glLoadIdentity();
    glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(-26.5f, 0.0f, 1.0f, 0.0f);
    glMultMatrixf(ViewState.orientation);
    glGetFloatv(GL_MODELVIEW_MATRIX, ViewState.orientation);
    glPopMatrix();
}
