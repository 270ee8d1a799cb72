// pphost: loads a plug-in library the way a browser would and plays the page
// from a script.
#include <cstring>
#include <fstream>

#include <unistd.h>

#include "host/host.h"
#include "host/script.h"

namespace {

const char kUsage[] =
    "usage: pphost --plugin LIB [--script FILE] [--page-log FILE] [--gl=null] [--bind=refuse] [--gles2=none]\n"
    "              [--quiet-plugin] [--quiet-page]\n"
    "              [--account NAME (--messenger-serve HOST:PORT [--messenger-port-file FILE]\n"
    "                               [--messenger-ringing] | --messenger-connect HOST:PORT)]\n"
    "Reads the page script from FILE or standard input, one command a line:\n"
    "  create N [name=value...]     view N W H           destroy N          quit\n"
    "  handshake N TEXT             raw N TEXT           rawvar N int|bool|null|double\n"
    "  call N {json}                voipdata N TEXT      (a \"voip_data\" command carrying TEXT)\n"
    "  callwait N {json} [ms]       callwait-none N {json} ms\n"
    "  reply SEQ {json}             autoreply COMMAND {json}\n"
    "  expect-page REGEX... [ms]    expect-page-exact TEXT          expect-out REGEX [ms]\n"
    "  expect-quiet [ms]            capture NAME COMMAND|reply /json/pointer   ($NAME in later lines;\n"
    "                               a segment FIELD=VALUE picks an array's first object with that FIELD)\n"
    "  sleep ms   wait-file PATH [ms]   dump N FILE.png   lose-context N   input N   stats\n"
    "  wait-shown N [ms]            (until the element's 2D area has flushed an image)\n"
    "  (dump: the element's GLES2 surface, or the image its 2D area last flushed; stats: swaps and flushes)\n"
    "With a messenger (one host serves on loopback, PORT 0 picks a free one; the others connect), each\n"
    "\"voip_data\" the plug-in posts goes to the account its \"user_id\" names, which receives it as a\n"
    "\"voip_data\" command with \"user_id\" naming the sender:\n"
    "  wait-account NAME [ms]       wait-account-gone NAME [ms]      expect-relay REGEX [ms]\n"
    "  messenger-deliver NAME TEXT  (the messenger delivers TEXT to NAME as it is)\n"
    "Ends with \"N passed, N failed\"; exits non-zero on any failure.\n";

}  // namespace

// Exits with 0 when nothing failed, 1 when the start or a check failed, and 2 for a bad command
// line or an unreadable script. Those last checks come before the host starts, so no plug-in is
// loaded for them.
int main(int argc, char** argv) {
  pphost::HostOptions options;
  std::string scriptPath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Matches an option that takes a value and replaces `a` with the next argument. On a mismatch
    // `a` is untouched, so the rest of the chain still compares the option itself. With "--script"
    // as the last argument there is no value, no branch matches, and the usage text is printed
    // with exit code 2.
    auto value = [&](const char* name) -> bool {
      if (a != name || i + 1 >= argc) return false;
      a = argv[++i];
      return true;
    };
    if (value("--plugin")) options.pluginPath = a;
    else if (value("--script")) scriptPath = a;
    else if (value("--page-log")) options.pageLogPath = a;
    else if (a == "--gl=null") options.nullContexts = true;
    else if (a == "--bind=refuse") options.refuseBinding = true;
    else if (a == "--gles2=none") options.noGles2 = true;
    else if (a == "--quiet-plugin") options.echoPlugin = false;
    else if (a == "--quiet-page") options.printPage = false;
    else if (value("--account")) options.account = a;
    else if (value("--messenger-serve")) options.messengerServe = a;
    else if (value("--messenger-connect")) options.messengerConnect = a;
    else if (value("--messenger-port-file")) options.messengerPortFile = a;
    else if (a == "--messenger-ringing") options.messengerRinging = true;
    else {
      std::fprintf(stderr, "%s", kUsage);
      return a == "--help" ? 0 : 2;
    }
  }
  if (options.pluginPath.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  bool messenger = !options.messengerServe.empty() || !options.messengerConnect.empty();
  // Serving and connecting exclude each other, and either needs an account to act for. An account
  // without an address passes.
  if ((!options.messengerServe.empty() && !options.messengerConnect.empty()) || (messenger && options.account.empty())) {
    std::fprintf(stderr, "pphost: a messenger needs --account and one of --messenger-serve, --messenger-connect\n");
    return 2;
  }
  // Declared at this level because the script input reads from this very stream, which cannot be
  // copied and so must outlive the player's run.
  std::ifstream file;
  if (!scriptPath.empty()) {
    file.open(scriptPath);
    if (!file) {
      std::fprintf(stderr, "pphost: cannot read %s\n", scriptPath.c_str());
      return 2;
    }
  }
  // Standard input is polled, so a page fed line by line is served between lines.
  pphost::ScriptInput script = scriptPath.empty() ? pphost::ScriptInput(STDIN_FILENO) : pphost::ScriptInput(file);

  pphost::Host& host = pphost::Host::get();
  bool started = host.start(options);
  pphost::ScriptPlayer player(host);
  if (started) player.run(script);
  // Called even after a failed start, and before the failures are read, so that errors counted
  // during shutdown still reach the total.
  host.finish();

  // A failed start adds one, so the exit code is non-zero even if the host counted nothing itself:
  // 0 counted failures give 1, and 2 give 3.
  int failed = host.failures() + (started ? 0 : 1);
  // Script failures are counted by the host too; passed are the player's.
  std::printf("%d passed, %d failed\n", player.passed(), failed);
  return failed == 0 ? 0 : 1;
}
