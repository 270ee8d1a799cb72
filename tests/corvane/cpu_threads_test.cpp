// The off-screen build's views under the host in the same process (for the
// ThreadSanitizer run): two elements drawing on their own draw threads while
// the main thread resizes them (a second resize while the first waits), adds
// a view again after its removal (a new loop, pbuffer and draw thread for
// the same context, which must draw again: its framebuffer is made with the
// context current there) and removes both. Every host call is checked by the host
// itself: an image of the wrong size for its area, a flush while one is
// under way or a call on a released resource counts as a failure.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "host/host.h"
#include "host/script.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvane_cpu_threads_test PLUGIN\n");
    return 2;
  }
  setenv("EGL_PLATFORM", "surfaceless", 1);
  char folder[] = "/tmp/cpu_threads_XXXXXX";
  if (!mkdtemp(folder)) return 2;
  pphost::HostOptions options;
  options.pluginPath = argv[1];
  options.echoPlugin = true;
  options.printPage = true;
  pphost::Host& host = pphost::Host::get();
  pphost::ScriptPlayer player(host);
  std::istringstream script(std::string(R"(create 1
create 2
view 1 320 240
view 2 240 180
handshake 1 {"instance_type":"main","voip_path":")") + folder + R"(/data"}
expect-out 'successfully initialized Voip2 instance' 60000
handshake 2 {"instance_type":"secondary"}
call 1 {"command":"voip_mainWindowAdd"}
call 1 {"command":"voip_secondaryWindowAdd"}
expect-page '"command":"voip_viewAdded"' '"type":2' 30000
expect-out 'drawing with GL_RENDERER' 30000
expect-out 'drawing with GL_RENDERER' 30000
sleep 300
view 1 400 300
view 2 200 150
view 1 320 240
expect-page '"command":"voip_resizeDone","type":1' 30000
expect-page '"command":"voip_resizeDone","type":2' 30000
sleep 300
call 1 {"command":"voip_mainWindowRemove"}
view 2 240 180
expect-page '"command":"voip_viewRemoved"' '"type":1' 30000
call 1 {"command":"voip_mainWindowAdd"}
expect-page '"command":"voip_viewAdded"' '"type":1' 30000
expect-out 'drawing with GL_RENDERER' 30000
sleep 500
call 1 {"command":"voip_mainWindowRemove"}
call 1 {"command":"voip_secondaryWindowRemove"}
expect-page '"command":"voip_viewRemoved"' '"type":1' 30000
expect-page '"command":"voip_viewRemoved"' '"type":2' 30000
expect-out '\[2\] GraphicsClearDone' 30000
stats
destroy 2
destroy 1
)");
  if (host.start(options)) player.run(script);
  host.finish();
  std::printf("%d passed, %d failed\n", player.passed(), host.failures());
  std::system((std::string("rm -rf ") + folder).c_str());
  return host.failures() == 0 && player.failed() == 0 && player.passed() == 12 ? 0 : 1;
}
