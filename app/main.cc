#include <csignal>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/standard_streams.h"
#include "app/tracker_server.h"
#include "body/body_config.h"
#include "gfx/viewer.h"

namespace {

void CloseWindowOnSignal(int /*signal*/) { tallowin::gfx::Viewer::RequestCloseFromSignal(); }

// Ctrl+C in the console and a plain `kill` close the window as its close button does, so the
// studio shuts down in order and ends with exit code 0.
void InstallStopSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = CloseWindowOnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A console or log reader that has gone away makes writes fail instead of ending the studio.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main() {
  InstallStopSignalHandlers();

  const std::string skeleton_config_path = "./default_human_joints.json";
  std::cout << "Initiate Marrowby Studio. .....\n";
  std::cout << "config file: " << skeleton_config_path << "\n";

  // Starts from the average adult's measurements; a player configuration that cannot be read
  // leaves them in place.
  tallowin::SimpleParams params;
  if (!tallowin::LoadSimpleParams("./player_config.json", &params)) {
    std::cerr << "Failed to load player config!\n";
  }

  nlohmann::json skeleton_config;
  if (!tallowin::LoadSkeletonConfig(skeleton_config_path, params, skeleton_config)) return -1;

  {
    // From here on nothing the studio prints waits for the console: a paused terminal or a pipe
    // that nobody reads must not hold up the frames or the stop. Declared first, so that it
    // outlives the server's threads, which print too; it takes over once the start-up is done,
    // so that a start-up that ends the process has written its messages.
    std::optional<tallowin::StandardStreams> streams;
    tallowin::TrackerServer server(skeleton_config);
    streams.emplace(tallowin::StandardStreams::Options{}, server.console());
    std::cout << "Run tracker server ......\n";
    server.Run();
    std::cout << "Exit!\n";
  }
  return 0;
}
