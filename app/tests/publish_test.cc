#include <gtest/gtest.h>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "app/tests/frame_test.h"
#include "app/tests/udp_helpers.h"
#include "app/viewer_transform.h"

namespace tallowin {
namespace {

class PublishTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    listener_ = std::make_unique<testing::BoundUdpPort>(30030);
    ASSERT_TRUE(listener_->bound()) << "port 30030 is taken";
  }
  void TearDown() override {
    listener_.reset();
    FrameTest::TearDown();
  }

  // One frame's message as sent.
  std::string Publish() {
    server_->PublishTrackers();
    const std::optional<std::string> text = listener_->Receive();
    EXPECT_TRUE(text.has_value()) << "no datagram";
    return text.value_or("");
  }
  // Element of tracker `id` of one frame's message.
  nlohmann::json PublishedElement(int id) {
    const nlohmann::json message = nlohmann::json::parse(Publish());
    for (const nlohmann::json& element : message["trackers"]) {
      if (element["id"] == id) return element;
    }
    ADD_FAILURE() << "no element for " << id;
    return {};
  }
  glm::mat4 Box(const std::string& name) {
    return server_->viewer().GetSurfaceMesh(name)->GetTransform();
  }

  std::unique_ptr<testing::BoundUdpPort> listener_;
};

TEST_F(PublishTest, TheMessageCarriesTheWaistAndAnklesInTheRuntimesAxes) {
  // A waist device at identity rotation and (1, 2, 3) in the world.
  tracker(3).SetBindingPose(Pose());
  skeleton().joints.at("hips")->global_pose =
      Pose(Eigen::Matrix3d::Identity(), Eigen::Vector3d(1, 2, 3));

  const std::string text = Publish();

  EXPECT_EQ(
      text.rfind("{\"trackers\":[{\"id\":3,\"pos\":[1.0,3.0,-2.0],"
                 "\"q\":[0.7071067811865476,-0.7071067811865475,0.0,0.0],\"role\":\"Waist\"},",
                 0),
      0u)
      << text;
  const nlohmann::json message = nlohmann::json::parse(text);
  ASSERT_EQ(message.size(), 1u);
  ASSERT_EQ(message["trackers"].size(), 3u);
  const std::pair<int, const char*> expected[] = {
      {3, "Waist"}, {6, "LeftAnkle"}, {7, "RightAnkle"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(message["trackers"][i]["id"], expected[i].first);
    EXPECT_EQ(message["trackers"][i]["role"], expected[i].second);
  }
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
}

// The sliders raise the published trackers along their joints' z axes (the world's z at rest,
// the runtime's y) and leave the boxes in the window where they are.
TEST_F(PublishTest, TheSlidersRaiseOnlyThePublishedTrackers) {
  struct Case {
    float hip, ankle;
  } const cases[] = {{0.2f, 0.0f}, {0.0f, -0.2f}, {0.1f, 0.15f}};
  const nlohmann::json rest = nlohmann::json::parse(Publish())["trackers"];
  const glm::mat4 waist_box = Box("Waist");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "hip " << c.hip << ", ankle " << c.ankle);
    Access::virtual_hip_offset(*server_) = c.hip;
    Access::virtual_ankle_offset(*server_) = c.ankle;
    const nlohmann::json raised = nlohmann::json::parse(Publish())["trackers"];
    for (std::size_t i = 0; i < 3; ++i) {
      const double lift = i == 0 ? c.hip : c.ankle;
      EXPECT_DOUBLE_EQ(raised[i]["pos"][0], rest[i]["pos"][0]);
      EXPECT_NEAR(raised[i]["pos"][1].get<double>() - rest[i]["pos"][1].get<double>(), lift, 1e-12);
      EXPECT_DOUBLE_EQ(raised[i]["pos"][2], rest[i]["pos"][2]);
      EXPECT_EQ(raised[i]["q"], rest[i]["q"]);
    }
    EXPECT_EQ(Box("Waist"), waist_box);
  }
}

TEST_F(PublishTest, BeforeCalibrationATurnedTrackerTurnsItsBoxButNotItsMessage) {
  const nlohmann::json still = PublishedElement(6);
  const glm::mat4 still_box = Box("LeftAnkle");
  const Eigen::Matrix3d R_turned = Turn(90, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  PushOrientation(tracker(6), Eigen::Quaterniond(R_turned));

  EXPECT_EQ(PublishedElement(6), still);
  Eigen::Matrix4d T_W_box = Eigen::Matrix4d::Identity();
  T_W_box.topLeftCorner<3, 3>() = R_turned;
  for (int row = 0; row < 3; ++row) T_W_box(row, 3) = still_box[3][row];
  const glm::mat4 expected_box = ToViewerTransform(T_W_box);
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      EXPECT_NEAR(Box("LeftAnkle")[column][row], expected_box[column][row], 1e-6);
    }
  }

  // Once calibrated, the box shows the solved pose again.
  Access::calibrated(*server_) = true;
  Publish();
  EXPECT_EQ(Box("LeftAnkle"), still_box);
}

// The other program never gets null: a pose that is not finite (here forced into the skeleton)
// leaves each element at the last finite pose it carried, and the console says so once.
TEST_F(PublishTest, APoseThatIsNotFiniteKeepsTheLastFinitePublished) {
  const nlohmann::json finite = nlohmann::json::parse(Publish())["trackers"];
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double huge = std::numeric_limits<double>::max();
  ::testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) {
    // Every joint: not finite, then finite but overflowing once composed with an offset.
    for (const auto& [name, joint] : skeleton().joints) {
      joint->global_pose =
          Pose(Eigen::Matrix3d::Identity() * (frame == 1 ? huge : nan), Eigen::Vector3d(1, 2, 3));
    }
    EXPECT_EQ(nlohmann::json::parse(Publish())["trackers"], finite) << "frame " << frame;
  }
  Access::FlushConsole(*server_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Waist, pose is not finite, last finite pose published!\n"
            "LeftAnkle, pose is not finite, last finite pose published!\n"
            "RightAnkle, pose is not finite, last finite pose published!\n");
}

// A skeleton without the joint of a virtual tracker: its box stays where it is, and every
// message still holds the three trackers, the unbound one at the last finite pose it carried
// (the identity at the origin, in a studio that never had one), with one line on the console.
TEST_F(PublishTest, AVirtualTrackerWithoutAJointKeepsItsPlaceInEveryMessage) {
  const nlohmann::json bound = nlohmann::json::parse(Publish())["trackers"];
  const std::string left_ankle =
      "{\"id\":6,\"pos\":[0.0,0.0,0.0],\"q\":[1.0,0.0,0.0,0.0],"
      "\"role\":\"LeftAnkle\"}";
  struct Case {
    int id;
    nlohmann::json expected;  // the unbound tracker's element
  } const cases[] = {
      {7, bound[2]},  // it was bound until now
      {6, nlohmann::json::parse(left_ankle)},
      {4, nullptr},  // not published
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.id == 6) {
      // A studio whose skeleton never had the joint.
      server_.reset();
      MakeServer();
    }
    tracker(c.id).SetBindingJoint(nullptr);
    const glm::mat4 box = Box(tracker(c.id).GetName());
    for (int frame = 0; frame < 3; ++frame) {
      // An active tracker turns its box before calibration, when it has a joint.
      PushOrientation(tracker(c.id), Turn(30.0 * frame, Eigen::Vector3d::UnitZ()));
      const nlohmann::json trackers = nlohmann::json::parse(Publish())["trackers"];
      ASSERT_EQ(trackers.size(), 3u);
      const int ids[] = {3, 6, 7};
      for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(trackers[i]["id"], ids[i]);
        if (ids[i] == c.id) {
          EXPECT_EQ(trackers[i], c.expected);
        }
      }
      EXPECT_EQ(Box(tracker(c.id).GetName()), box);
    }
  }
  Access::FlushConsole(*server_);
  const std::string error = ::testing::internal::GetCapturedStderr();
  for (const char* name : {"RightAnkle", "LeftAnkle", "LeftLeg"}) {
    EXPECT_NE(error.find(std::string(name) + ", no binding joint, no pose!\n"), std::string::npos)
        << error;
  }
}

}  // namespace
}  // namespace tallowin
