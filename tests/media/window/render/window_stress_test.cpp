// Frame routing, render modules, device proxies and draw threads under load,
// with the host in the same process (for the ThreadSanitizer run): three
// producers deliver numbered frames for "a", "b" and "@preview" into the
// windows of two elements while the engine thread adds and removes frame
// callbacks, render streams and whole windows. The probe plug-in checks every
// paint (each stream at most once, back to front, only the newest frame).
#include <cstdio>
#include <sstream>

#include "host/host.h"
#include "host/script.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_stress_test PLUGIN\n");
    return 2;
  }
  pphost::HostOptions options;
  options.pluginPath = argv[1];
  options.echoPlugin = true;
  options.printPage = true;
  pphost::Host& host = pphost::Host::get();
  pphost::ScriptPlayer player(host);
  std::istringstream script(R"(create 1
create 2
view 1 64 48
view 2 48 32
raw 1 {"command":"element","number":1}
raw 2 {"command":"element","number":2}
raw 1 {"command":"stress","seconds":2}
expect-page '"command":"stress_done"' '"failures":0' 60000
destroy 2
destroy 1
)");
  if (host.start(options)) player.run(script);
  host.finish();
  std::printf("%d passed, %d failed\n", player.passed(), host.failures());
  return host.failures() == 0 && player.passed() == 1 ? 0 : 1;
}
