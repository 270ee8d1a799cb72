// The host and the drawing probe plug-in in one process, for the
// ThreadSanitizer run: the main loop, the probe's draw thread with its own
// loop, GPU threads and the output readers all at work.
#include <cstdio>
#include <sstream>

#include "host/host.h"
#include "host/script.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: host_threads_test PLUGIN\n");
    return 2;
  }
  pphost::HostOptions options;
  options.pluginPath = argv[1];
  options.echoPlugin = false;
  options.printPage = false;
  pphost::Host& host = pphost::Host::get();
  pphost::ScriptPlayer player(host);
  std::istringstream script(R"(create 1
create 2
view 1 64 48
view 2 32 32
expect-page '"inst":1' probe_frames
expect-page '"inst":2' probe_frames
raw 1 {"command":"gl_on_main"}
expect-page probe_main_swap
autoreply q {"a":1}
raw 2 {"command":"ask","what":"q"}
expect-page probe_reply
lose-context 2
expect-page probe_context_lost
destroy 2
destroy 1
)");
  if (host.start(options)) player.run(script);
  host.finish();
  std::printf("%d passed, %d failed\n", player.passed(), host.failures());
  return host.failures() == 0 && player.passed() == 5 ? 0 : 1;
}
