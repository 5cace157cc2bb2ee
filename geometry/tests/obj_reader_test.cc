/*
 * Tests LoadObj by writing OBJ text to temporary files, then checking the matrices it fills and
 * the messages it prints. Successful reads are table-driven through ReadCase: each case fills the
 * outputs in advance, loads the file, and compares the outputs with rows built from flat lists and
 * stdout with an exact summary line. Rejected files go through RejectCase. Each rejected load must
 * return false and leave the outputs untouched. Nothing may appear on stdout, and stderr must name
 * the path and the line. Further tests cover a missing file, a directory, and the shipped headset
 * model, whose edges and enclosed volume are checked.
 */
#include "geometry/obj_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <Eigen/Geometry>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tallowin {
namespace {

// `content` written byte for byte to a fresh file in the temporary folder, private to this
// process, and removed again when the test is done with it.
struct TempObjFile {
  // The case name keeps files of different cases apart within one process.
  TempObjFile(const std::string& name, const std::string& content)
      : path(::testing::TempDir() + "obj_reader_test_" + std::to_string(getpid()) + "_" + name +
             ".obj") {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // LoadObj opens the file. Binary mode writes "\r\n" exactly as given, which the CRLF case
    // needs.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }
  // The result of std::remove is ignored, so a file that is already gone does not fail the test.
  ~TempObjFile() { std::remove(path.c_str()); }
  // Copies are forbidden because each copy's destructor would remove the same path.
  TempObjFile(const TempObjFile&) = delete;
  TempObjFile& operator=(const TempObjFile&) = delete;

  const std::string path;
};

// Element i goes to row i / 3, column i % 3, so {0, 1, 2, 3, 4, 5} gives rows (0, 1, 2) and (3, 4,
// 5). An empty list gives a 0-by-3 matrix, the shape the empty cases compare against.
Eigen::MatrixXf Rows3f(const std::vector<float>& values) {
  Eigen::MatrixXf m(static_cast<Eigen::Index>(values.size() / 3), 3);
  for (std::size_t i = 0; i < values.size(); ++i) m(i / 3, i % 3) = values[i];
  return m;
}

Eigen::MatrixXi Rows3i(const std::vector<int>& values) {
  Eigen::MatrixXi m(static_cast<Eigen::Index>(values.size() / 3), 3);
  for (std::size_t i = 0; i < values.size(); ++i) m(i / 3, i % 3) = values[i];
  return m;
}

const char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// The expected lists are flat and row-major, and face indices are 0-based: "f 1 2 3" expects {0,
// 1, 2}.
struct ReadCase {
  const char* name;
  std::string content;
  std::vector<float> vertices;
  std::vector<int> faces;
};

class ObjReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ObjReadTest, ReadsPositionsAndTriangles) {
  const ReadCase& c = GetParam();
  const TempObjFile file(c.name, c.content);
  const std::string& path = file.path;
  // The outputs start with other sizes and values, so a reader that kept or only partly overwrote
  // old data fails the comparison.
  Eigen::MatrixXf vertices = Eigen::MatrixXf::Constant(9, 3, 42.0f);  // replaced, not kept
  Eigen::MatrixXi faces = Eigen::MatrixXi::Constant(9, 3, 7);

  ::testing::internal::CaptureStdout();
  const bool ok = LoadObj(path, vertices, faces);
  const std::string out = ::testing::internal::GetCapturedStdout();

  ASSERT_TRUE(ok);
  EXPECT_EQ(vertices, Rows3f(c.vertices));
  EXPECT_EQ(faces, Rows3i(c.faces));
  // For example, 9 expected floats give "3 vertices".
  EXPECT_EQ(out, "Done reading obj: " + std::to_string(c.vertices.size() / 3) + " vertices, " +
                     std::to_string(c.faces.size() / 3) + " faces\n");
}

// Beyond plain input, the cases require the following. Only the index before the first slash is
// kept. A leading '+' is accepted. A quad yields only its first three corners. A fourth vertex
// number is ignored. Unknown, upper-case and prefix-sharing keywords such as "vx" are skipped.
// Line ends may be CRLF, there may be blank lines, tabs and no final line feed. A face may come
// before its vertices. A file with no data gives empty outputs.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjReadTest,
    ::testing::Values(
        ReadCase{
            "plain", std::string(kTriangle) + "f 1 2 3\n", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}},
        ReadCase{"texture_and_normal_indices",
                 "v 1 0 0\nv 2 0 0\nv 3 0 0\nv 4 0 0\nv 5 0 0\nv 6 0 0\nv 7 0 0\n"
                 "f 1/2/3 4/5/6 7/8/9\nf 1//1 2//2 3//3\nf 3/1 +2/1 1\n",
                 {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 6, 0, 0, 7, 0, 0},
                 {0, 3, 6, 0, 1, 2, 2, 1, 0}},
        ReadCase{"quad_gives_first_triangle",
                 "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n",
                 {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
                 {0, 1, 2}},
        ReadCase{"numbers_with_signs_exponents_and_w", "v -1.5e2 +2 .5 4\n", {-150, 2, 0.5}, {}},
        ReadCase{"other_keywords_pass",
                 "# comment\nmtllib a.mtl\no thing\ng part\ns 1\nusemtl skin\nvn 0 0 1\n"
                 "vt 0.5 0.5\nvp 0.1\nl 1 2\nV 9 9 9\nF 1 1 1\nvx 1 2 3\nfo 1 2 3\n" +
                     std::string(kTriangle) + "f 3 2 1\n",
                 {0, 0, 0, 1, 0, 0, 0, 1, 0},
                 {2, 1, 0}},
        ReadCase{"crlf_line_ends",
                 "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n",
                 {0, 0, 0, 1, 0, 0, 0, 1, 0},
                 {0, 1, 2}},
        ReadCase{"blank_lines_and_tabs",
                 "v 0 0 0\n\n   \t \nv\t1\t0 0\n\r\nv 0 1 0\nf\t1 2\t3\n",
                 {0, 0, 0, 1, 0, 0, 0, 1, 0},
                 {0, 1, 2}},
        ReadCase{"last_line_without_line_feed",
                 std::string(kTriangle) + "f 1 2 3",
                 {0, 0, 0, 1, 0, 0, 0, 1, 0},
                 {0, 1, 2}},
        ReadCase{"face_before_its_vertices",
                 "f 1 2 3\n" + std::string(kTriangle),
                 {0, 0, 0, 1, 0, 0, 0, 1, 0},
                 {0, 1, 2}},
        ReadCase{"comments_only", "# nothing here\n# at all\n", {}, {}},
        ReadCase{"empty", "", {}, {}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

struct RejectCase {
  const char* name;
  std::string content;
  std::string message;  // part of the message on standard error
};

class ObjRejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(ObjRejectTest, RejectsTheFileAndLeavesOutputsAlone) {
  const RejectCase& c = GetParam();
  const TempObjFile file(c.name, c.content);
  const std::string& path = file.path;
  // The outputs hold known values before the call, so the comparisons after it show that a
  // rejected file writes nothing.
  const Eigen::MatrixXf old_vertices = Eigen::MatrixXf::Constant(2, 3, 42.0f);
  const Eigen::MatrixXi old_faces = Eigen::MatrixXi::Constant(1, 3, 7);
  Eigen::MatrixXf vertices = old_vertices;
  Eigen::MatrixXi faces = old_faces;

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const bool ok = LoadObj(path, vertices, faces);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_FALSE(ok);
  EXPECT_EQ(vertices, old_vertices);
  EXPECT_EQ(faces, old_faces);
  EXPECT_NE(err.find(path), std::string::npos) << err;
  EXPECT_NE(err.find(c.message), std::string::npos) << err;
  // A rejected file prints no summary line.
  EXPECT_EQ(out, "");
}

// The cases reject these inputs: index 0, negative indices, an index beyond the vertex count
// (counted over the whole file), an index too large for 32 bits, non-numeric text, a slash with no
// index before it, and fewer than three corners. Vertex lines are rejected for fewer than three
// numbers, for text or trailing units, and for values that are infinite or outside float range.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjRejectTest,
    ::testing::Values(
        RejectCase{"index_zero", std::string(kTriangle) + "f 0 1 2\n", "line 4"},
        RejectCase{"index_negative", std::string(kTriangle) + "f -3 -2 -1\n", "line 4"},
        // Checked against the count of the whole file: the face is on line 1.
        RejectCase{"index_beyond_count", "f 1 2 4\n" + std::string(kTriangle),
                   "line 1: vertex index 4"},
        RejectCase{"index_beyond_32_bits", std::string(kTriangle) + "f 1 2 4294967297\n", "line 4"},
        RejectCase{"index_not_a_number", std::string(kTriangle) + "f 1 x 3\n", "line 4"},
        RejectCase{"index_missing_before_slash", std::string(kTriangle) + "f 1 /2 3\n", "line 4"},
        RejectCase{"face_with_two_corners", std::string(kTriangle) + "f 1 2\n", "line 4"},
        RejectCase{"vertex_with_two_numbers", "v 0 0 0\nv 1 2\n", "line 2"},
        RejectCase{"vertex_with_text", "v 1 a 2\n", "line 1"},
        RejectCase{"vertex_with_trailing_text", "v 1 2.5cm 2\n", "line 1"},
        RejectCase{"vertex_not_finite", "v 1 inf 2\n", "line 1"},
        RejectCase{"vertex_beyond_float_range", "v 1 1e60 2\n", "line 1"}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return info.param.name; });

TEST(ObjReaderTest, MissingFileKeepsOutputs) {
  const std::string path = ::testing::TempDir() + "obj_reader_test_no_such_file.obj";
  Eigen::MatrixXf vertices = Eigen::MatrixXf::Constant(2, 3, 42.0f);
  Eigen::MatrixXi faces = Eigen::MatrixXi::Constant(1, 3, 7);

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadObj(path, vertices, faces));
  // The whole message is compared, so its wording and the trailing newline are fixed.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "failed to open file: " + path + "\n");
  EXPECT_EQ(vertices, Eigen::MatrixXf::Constant(2, 3, 42.0f));
  EXPECT_EQ(faces, Eigen::MatrixXi::Constant(1, 3, 7));
}

TEST(ObjReaderTest, DirectoryIsNotReadAsAnEmptyMesh) {
  Eigen::MatrixXf vertices = Eigen::MatrixXf::Constant(2, 3, 42.0f);
  Eigen::MatrixXi faces = Eigen::MatrixXi::Constant(1, 3, 7);
  ::testing::internal::CaptureStderr();
  // A directory must be reported as a failure with a message, not read as a mesh with zero rows.
  EXPECT_FALSE(LoadObj(::testing::TempDir(), vertices, faces));
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(vertices, Eigen::MatrixXf::Constant(2, 3, 42.0f));
}

TEST(ObjReaderTest, ShippedHeadsetModelIsAClosedOutwardFacingMesh) {
  Eigen::MatrixXf vertices;
  Eigen::MatrixXi faces;
  ::testing::internal::CaptureStdout();
  // The path is built by literal concatenation, so the macro must expand to a string literal.
  const bool ok = LoadObj(TALLOWIN_RUN_FOLDER "/assets/generic_hmd.obj", vertices, faces);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok);
  // More than 12 triangles rules out a bare box.
  ASSERT_GT(faces.rows(), 12);
  EXPECT_LE(faces.rows(), 600);

  // Metres, around the eyes: the visor is about 18 cm wide and lies in front (-z).
  const Eigen::RowVector3f low = vertices.colwise().minCoeff();
  const Eigen::RowVector3f high = vertices.colwise().maxCoeff();
  EXPECT_NEAR(high.x() - low.x(), 0.18f, 0.03f);
  EXPECT_NEAR(low.z(), -0.09f, 0.02f);
  EXPECT_LT(vertices.cwiseAbs().maxCoeff(), 0.3f);

  // Every edge is shared by exactly two triangles that run it in opposite directions: the
  // winding is consistent. A positive enclosed volume then means outward (counter-clockwise
  // seen from outside).
  std::map<std::pair<int, int>, int> directed_edges;
  // For a closed surface, the sum of a · (b × c) over its triangles is six times the signed
  // enclosed volume. The sum is positive when each triangle runs counter-clockwise seen from
  // outside, and it is accumulated in double to limit rounding.
  double six_volume = 0.0;
  for (Eigen::Index f = 0; f < faces.rows(); ++f) {
    for (int c = 0; c < 3; ++c) ++directed_edges[{faces(f, c), faces(f, (c + 1) % 3)}];
    const Eigen::Vector3d a = vertices.row(faces(f, 0)).transpose().cast<double>();
    const Eigen::Vector3d b = vertices.row(faces(f, 1)).transpose().cast<double>();
    const Eigen::Vector3d c = vertices.row(faces(f, 2)).transpose().cast<double>();
    six_volume += a.dot(b.cross(c));
  }
  // Each directed edge occurring once and having its reverse means each undirected edge borders
  // exactly two faces that traverse it in opposite directions.
  for (const auto& [edge, count] : directed_edges) {
    EXPECT_EQ(count, 1) << edge.first << " -> " << edge.second;
    EXPECT_EQ(directed_edges.count({edge.second, edge.first}), 1u)
        << edge.first << " -> " << edge.second << " has no twin";
  }
  // 0.0005 cubic metres is half a litre.
  EXPECT_GT(six_volume / 6.0, 0.0005);  // the visor alone holds well over half a litre
}

}  // namespace
}  // namespace tallowin
