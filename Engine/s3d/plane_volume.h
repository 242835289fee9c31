#pragma once
// Which faces of a level mesh a convex plane volume (a decal's box, a shadow
// obstacle's pyramid) touches, found by walking the mesh's collision tree
// with the volume's bounding sphere instead of testing every face.
//
// A face counts when every plane of the volume has a corner of it behind
// (the test the decals have always cut their faces with) and the face comes
// within the volume's bounding sphere. The second condition is what lets the
// tree prune: it drops only faces lying wholly outside the volume, which the
// first test is too coarse to reject and which leave nothing after clipping.
#include <cstdint>

#include "Engine/s3d/s3d.h"
#include "quarn/math/vector.h"

constexpr int PLANE_VOLUME_MAX_PLANES = 6;

// The volume in the mesh's own frame: planes face out (a point p is inside
// when n . p + d <= 0 for every plane), the sphere holds the whole volume.
struct PlaneVolume {
  plane planes[PLANE_VOLUME_MAX_PLANES];
  int plane_count = 0;
  vector center;
  float radius = 0.0f;
};

// A volume given in the world carried into an instance's frame (origin
// `pos`, axes the rows of `orient`).
PlaneVolume plane_volume_to_instance(const plane* planes, int plane_count, const vector& center, float radius,
                                     const vector& pos, const matrix& orient);

struct PlaneVolumeStats {
  int nodes_visited = 0;
  int faces_tested = 0;
};

// The test applied to one face; false for a face out of the mesh's range or
// of no area.
bool plane_volume_face_touches(const LevelMesh& mesh, int face, const PlaneVolume& v);

// Walks the mesh's tree and sets bit (base + face) of `bits` for every face
// that touches the volume; true when one did. Children and faces the tree
// names outside itself or the mesh are not followed, a tree of any depth is
// walked whole, and no node is visited more often than the tree has nodes.
bool plane_volume_collect_triangles(const LevelMesh& mesh, const PlaneVolume& v, uint8_t* bits, int base,
                                    PlaneVolumeStats* stats = nullptr);
