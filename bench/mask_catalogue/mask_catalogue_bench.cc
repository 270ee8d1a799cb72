// EnumerateMasks over 2,000 generated masks (each folder with a "mask.json"
// of every key the catalogue reads, some folders without one), beside
// Python's os.scandir + json.load of the same files timed inside one Python
// process; both sides warm, each the median of its rounds. Goal: ratio >= 3.
//
//   mask_catalogue_bench [--rounds N] [--masks N]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "catalogue/mask_enumerator.h"
#include "pairs.h"

namespace {

using bench_pairs::Median;
using bench_pairs::NowNs;

bool MakeTree(const std::string& root, int masks) {
  for (int i = 0; i < masks; ++i) {
    const std::string folder = root + "/mask" + std::to_string(i);
    if (mkdir(folder.c_str(), 0755) != 0) return false;
    if (i % 20 == 19) continue;  // a folder without a description now and then
    std::ofstream(folder + "/mask.json")
        << "{\"name\": \"Mask " << i << "\", \"version\": " << i % 7 << ", \"min_version\": " << i % 3
        << ", \"preview\": \"preview.png\", \"category\": [\"animals\", \"\", \"hats\"], \"mouse_input\": "
        << (i % 2 ? "true" : "false") << ", \"microphone_effect\": {\"effects\": [\"ECHO\"], \"pitch\": 1.2}, "
        << "\"ar_obj_enable\": false, \"ar_background_enable\": " << (i % 5 ? "false" : "true")
        << ", \"user_hint\": \"Open your mouth\", \"script\": \"scripts/main.as\", \"faces\": 2}";
  }
  return true;
}

double PythonNs(const std::string& root, unsigned rounds) {
  const std::string command =
      "/usr/bin/python3 -c 'import os,sys,json,time,statistics\n"
      "def scan(root):\n"
      "  out=[]\n"
      "  for e in os.scandir(root):\n"
      "    if not e.is_dir(): continue\n"
      "    try:\n"
      "      with open(os.path.join(root,e.name,\"mask.json\")) as f: out.append(json.load(f))\n"
      "    except (OSError, ValueError): pass\n"
      "  return out\n"
      "t=[]\n"
      "for _ in range(" + std::to_string(rounds) + "):\n"
      "  s=time.perf_counter(); scan(sys.argv[1]); t.append(time.perf_counter()-s)\n"
      "print(statistics.median(t)*1e9)' " + root;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return 0;
  double ns = 0;
  if (std::fscanf(pipe, "%lf", &ns) != 1) ns = 0;
  pclose(pipe);
  return ns;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned rounds = 11;
  int masks = 2000;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
      rounds = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    else if (!std::strcmp(argv[i], "--masks") && i + 1 < argc)
      masks = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--help")) {
      std::puts("usage: mask_catalogue_bench [--rounds N] [--masks N]");
      return 0;
    }
  }
  char tmpl[] = "/tmp/mask_catalogue_benchXXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string root = tmpl;
  if (!MakeTree(root, masks)) return 1;

  std::vector<mask::MaskDesc> descs;
  mask::EnumerateMasks(root, descs);  // warms the page cache as Python's first round does its own
  std::vector<double> ours;
  for (unsigned r = 0; r < rounds; ++r) {
    const double start = NowNs();
    mask::EnumerateMasks(root, descs);
    ours.push_back(NowNs() - start);
  }
  const double oursNs = Median(ours);
  const double anchorNs = PythonNs(root, rounds);
  std::printf("cores %u, %d masks, %zu listed\n", std::thread::hardware_concurrency(), masks, descs.size());
  std::printf("%-34s ours %9.2f ms  %-40s %9.2f ms  ratio %.2fx (goal 3x)\n", "EnumerateMasks", oursNs / 1e6,
              "Python os.scandir + json.load", anchorNs / 1e6, anchorNs / oursNs);
  std::system(("rm -rf '" + root + "'").c_str());
  return 0;
}
