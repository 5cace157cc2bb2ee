#include "body/tracker_setup.h"

#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

#include "body/json_file.h"
#include "recorded/quoted_text.h"
#include "recorded/text_lines.h"

namespace tallowin {
namespace {

// The parser's words quote the text it stopped at, which can be as long as the file.
constexpr std::size_t kMostParserBytes = 240;

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << message << std::endl;
  std::exit(-1);
}

[[noreturn]] void FailInvalid(const std::string& path, const std::string& reason) {
  Fail("invalid tracker set-up file " + path + ": " + reason);
}

// The compact JSON text of `value` up to a little beyond `most_bytes`: written without recursion
// and without serialising the whole value, so that a deeply nested or huge entry costs no more
// than a short one.
std::string JsonStart(const nlohmann::json& value, std::size_t most_bytes) {
  std::string text;
  // A string (or key) longer than the limit is shortened before it is escaped; invalid UTF-8 is
  // replaced rather than thrown at.
  const auto append_scalar = [&](const nlohmann::json& scalar) {
    if (scalar.is_string()) {
      const std::string& s = scalar.get_ref<const std::string&>();
      text += nlohmann::json(s.substr(0, most_bytes + 1))
                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else {
      text += scalar.dump();
    }
  };
  struct Open {
    const nlohmann::json* container;
    nlohmann::json::const_iterator next;
  };
  std::vector<Open> open;
  const auto append = [&](const nlohmann::json& v) {
    if (v.is_object() || v.is_array()) {
      text += v.is_object() ? '{' : '[';
      open.push_back({&v, v.cbegin()});
    } else {
      append_scalar(v);
    }
  };
  append(value);
  while (!open.empty() && text.size() <= most_bytes) {
    Open& top = open.back();
    if (top.next == top.container->cend()) {
      text += top.container->is_object() ? '}' : ']';
      open.pop_back();
      continue;
    }
    if (top.next != top.container->cbegin()) text += ',';
    const nlohmann::json::const_iterator member = top.next++;
    if (top.container->is_object()) {
      append_scalar(nlohmann::json(member.key().substr(0, most_bytes + 1)));
      text += ':';
    }
    append(*member);  // may grow `open`: `top` is not used after this
  }
  return text;
}

// An entry as written, cut short where it would flood the console.
std::string Shown(const nlohmann::json& entry) {
  return QuotedInput(JsonStart(entry, kQuotedMostBytes));
}

// The string member `key` of tracker entry `index`, which must be there.
std::string StringMember(const std::string& path, std::size_t index, const nlohmann::json& entry,
                         const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) {
    FailInvalid(path, "tracker entry " + std::to_string(index) + " has no string \"" + key +
                          "\": " + Shown(entry));
  }
  return it->get<std::string>();
}

}  // namespace

TrackerSetup::TrackerSetup(const std::string& skeleton_config_path,
                           const std::string& tracker_config_path)
    : skeleton(std::make_shared<Skeleton>(skeleton_config_path)) {
  std::cout << "Set up trackers ..." << std::endl;
  // The JSON reader would wait for ever on a FIFO without a writer.
  if (TextLines::Look(tracker_config_path) == TextLines::Opening::kNotRegularFile) {
    Fail("failed to open file: " + tracker_config_path + " (not a regular file)");
  }
  const JsonFile file = ReadJsonFile(tracker_config_path);
  if (file.status == JsonFile::Status::kCannotOpen) {
    Fail("failed to open file: " + tracker_config_path);
  }
  if (file.status == JsonFile::Status::kInvalid)
    FailInvalid(tracker_config_path, QuotedInput(file.error, kMostParserBytes));
  if (!file.document.is_object()) {
    FailInvalid(tracker_config_path, "the top level is not a JSON object");
  }
  const auto entries = file.document.find("trackers");
  if (entries == file.document.end() || entries->is_null()) return;
  if (!entries->is_array()) FailInvalid(tracker_config_path, "\"trackers\" is not an array");

  for (std::size_t i = 0; i < entries->size(); ++i) {
    const nlohmann::json& entry = (*entries)[i];
    if (!entry.is_object()) {
      FailInvalid(tracker_config_path,
                  "tracker entry " + std::to_string(i) + " is not an object: " + Shown(entry));
    }
    auto tracker =
        std::make_shared<Tracker>(StringMember(tracker_config_path, i, entry, "name"), 0);
    const std::string joint_name = StringMember(tracker_config_path, i, entry, "binding_joint");
    const auto joint = skeleton->joints.find(joint_name);
    if (joint == skeleton->joints.end())
      Fail("can't find the biding joint: " + QuotedInput(joint_name));
    tracker->SetBindingJoint(joint->second);
    trackers.push_back(tracker);
    // Tracker::Print's line, with the names from the files quoted short.
    std::cout << "tracker name: " << QuotedInput(tracker->GetName())
              << ", binding joint: " << QuotedInput(joint_name) << std::endl;
  }
}

bool TrackerSetup::Update(const std::vector<ImuSample>& samples) {
  if (samples.size() != trackers.size()) {
    std::cerr << "number of input imus != number of trackers!" << std::endl;
    return false;
  }
  for (std::size_t i = 0; i < samples.size(); ++i) trackers[i]->AddImuSample(samples[i]);
  return true;
}

void TrackerSetup::UpdateJoints() const {
  for (const std::shared_ptr<Tracker>& tracker : trackers) {
    [[maybe_unused]] const std::shared_ptr<Joint> joint = tracker->GetBindingJoint();
  }
}

}  // namespace tallowin
