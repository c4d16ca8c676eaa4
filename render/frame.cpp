// One frame: background and fog, the pending turn, lights, the two meshes
// filled and the globe as lines, each after its own material.
#include "render/render.h"

#include <math.h>

#include "app/view_state.h"
#include "figure/mesh_model.h"
#include "platform/platform.h"

namespace {

struct Material {
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float shininess;
};

const Material kModel00Material = {
    {0.21f, 0.05f, 0.05f, 1.0f}, {1.0f, 0.4f, 0.5f, 0.6f}, {0.2f, 0.1f, 0.1f, 1.0f}, 20.0f};
const Material kModel01Material = {
    {0.01f, 0.025f, 0.01f, 1.0f}, {0.6f, 0.8f, 0.5f, 0.6f}, {0.23f, 0.1f, 0.23f, 1.0f}, 20.0f};
const Material kGlobeMaterial = {
    {0.01f, 0.025f, 0.01f, 1.0f}, {0.2f, 0.4f, 0.6f, 0.6f}, {0.23f, 0.1f, 0.23f, 1.0f}, 20.0f};

const float kClearColor[4] = {0.1f, 0.05f, 0.05f, 1.0f};
const float kFogClearColor[4] = {0.5f, 0.25f, 0.25f, 1.0f};

// How far the rotation part of orientation may drift from orthonormal before
// it is mended. Single-precision products stay far below this for thousands
// of frames, so ordinary runs never see the mend.
const double kOrthonormalTolerance = 1e-5;

// Gives front and back faces the same material.
void SetMaterial(const Material& material)
{
    const GLenum faces[2] = {GL_FRONT, GL_BACK};
    for (GLenum face : faces) {
        glMaterialfv(face, GL_AMBIENT, material.ambient);
        glMaterialfv(face, GL_DIFFUSE, material.diffuse);
        glMaterialfv(face, GL_SPECULAR, material.specular);
        glMaterialf(face, GL_SHININESS, material.shininess);
    }
}

}  // namespace

void SetModel00Material(void)
{
    SetMaterial(kModel00Material);
}

void SetModel01Material(void)
{
    SetMaterial(kModel01Material);
}

void SetGlobeMaterial(void)
{
    SetMaterial(kGlobeMaterial);
}

int KeepRotation(float* matrix)
{
    double c[3][3];
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            c[j][i] = matrix[4 * j + i];
        }
    }
    double departure = 0.0;
    for (int j = 0; j < 3; ++j) {
        for (int k = j; k < 3; ++k) {
            const double dot = c[j][0] * c[k][0] + c[j][1] * c[k][1] + c[j][2] * c[k][2];
            const double d = fabs(dot - (j == k ? 1.0 : 0.0));
            if (!(d <= departure)) {
                departure = d;
            }
        }
    }
    if (departure <= kOrthonormalTolerance) {
        return 0;
    }
    // Gram-Schmidt keeping the direction of the first column; the third is
    // rebuilt as the cross product so the result stays a proper rotation.
    const double len0 = sqrt(c[0][0] * c[0][0] + c[0][1] * c[0][1] + c[0][2] * c[0][2]);
    for (int i = 0; i < 3; ++i) {
        c[0][i] /= len0;
    }
    const double dot01 = c[0][0] * c[1][0] + c[0][1] * c[1][1] + c[0][2] * c[1][2];
    for (int i = 0; i < 3; ++i) {
        c[1][i] -= dot01 * c[0][i];
    }
    const double len1 = sqrt(c[1][0] * c[1][0] + c[1][1] * c[1][1] + c[1][2] * c[1][2]);
    for (int i = 0; i < 3; ++i) {
        c[1][i] /= len1;
    }
    c[2][0] = c[0][1] * c[1][2] - c[0][2] * c[1][1];
    c[2][1] = c[0][2] * c[1][0] - c[0][0] * c[1][2];
    c[2][2] = c[0][0] * c[1][1] - c[0][1] * c[1][0];
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            matrix[4 * j + i] = (float)c[j][i];
        }
    }
    return 1;
}

void RotateOrientation(float angle, const float axis[3])
{
    // OpenGL leaves a turn about the zero vector undefined; the trackball
    // hands over angle 0 with axis (0, 0, 0) when the mouse reports the same
    // point twice. Either is no turn at all.
    if (angle == 0.0f || (axis[0] == 0.0f && axis[1] == 0.0f && axis[2] == 0.0f)) {
        return;
    }
    glPushMatrix();
    glLoadIdentity();
    glRotatef(angle, axis[0], axis[1], axis[2]);
    glMultMatrixf(ViewState.orientation);
    glGetFloatv(GL_MODELVIEW_MATRIX, ViewState.orientation);
    glPopMatrix();
    KeepRotation(ViewState.orientation);
}

void DrawFrame(void)
{
    if (ViewState.fogOn != 0) {
        glClearColor(kFogClearColor[0], kFogClearColor[1], kFogClearColor[2], kFogClearColor[3]);
        glEnable(GL_FOG);
    } else {
        glClearColor(kClearColor[0], kClearColor[1], kClearColor[2], kClearColor[3]);
        glDisable(GL_FOG);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    if (ViewState.rotating == 1) {
        RotateOrientation(ViewState.spinAngle, ViewState.spinAxis);
    }

    // The modelview matrix is the identity here: the lights keep their
    // eye-space directions whatever the figure's orientation.
    glEnable(GL_LIGHTING);
    glLightfv(GL_LIGHT1, GL_POSITION, kLightPositions[0]);
    glLightfv(GL_LIGHT2, GL_POSITION, kLightPositions[1]);
    glEnable(GL_LIGHT2);
    glLightfv(GL_LIGHT3, GL_POSITION, kLightPositions[2]);
    glLightfv(GL_LIGHT4, GL_POSITION, kLightPositions[3]);
    glLightfv(GL_LIGHT5, GL_POSITION, kLightPositions[4]);
    glLightfv(GL_LIGHT6, GL_POSITION, kLightPositions[5]);

    glEnable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    // A model point v lands at orientation * (v.x, -v.y, v.z).
    glPushMatrix();
    glMultMatrixf(ViewState.orientation);
    glScalef(1.0f, -1.0f, 1.0f);

    SetModel00Material();
    DrawMeshModel(meshModel00);
    SetModel01Material();
    DrawMeshModel(meshModel01);

    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    SetGlobeMaterial();
    DrawGlobe();
    glPopMatrix();

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);

    glFlush();
    SwapBuffers(ViewState.hdc);
}
