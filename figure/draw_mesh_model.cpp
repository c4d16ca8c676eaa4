// Drawing of one baked mesh model in immediate mode.
#include "figure/mesh_model.h"

#include "platform/platform.h"

// Resolves each triangle corner through the index tables into one glBegin/glEnd batch, so a
// rendering context must be current.
void DrawMeshModel(const MeshModel& model)
{
    glLineWidth(1.0f);
    glBegin(GL_TRIANGLES);
    for (int32_t t = 0; t < model.triangleCount; ++t) {
        const MeshTriangle& triangle = model.triangles[t];
        for (int k = 0; k < 3; ++k) {
            // Indices count triples, not floats: index 2 starts at float 6.
            const float* normal = model.normals + 3 * triangle.normalIndex[k];
            const float* vertex = model.vertices + 3 * triangle.vertexIndex[k];
            // glVertex3f captures the current normal, so the normal must be set first.
            glNormal3f(normal[0], normal[1], normal[2]);
            glVertex3f(vertex[0], vertex[1], vertex[2]);
        }
    }
    glEnd();
}
