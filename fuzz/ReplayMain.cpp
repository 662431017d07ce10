// Replays fuzz inputs without libFuzzer: every argument is a file or a
// directory of files, each fed once to LLVMFuzzerTestOneInput. An empty or
// missing corpus is a failure, so a replay test cannot pass by finding nothing.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static bool readWholeFile(const std::string& path, std::vector<uint8_t>& out)
{
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f)
    return false;
  out.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
    out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return true;
}

static int replayPath(const std::string& path)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return 0;
  if (S_ISDIR(st.st_mode)) {
    int count = 0;
    DIR *d = opendir(path.c_str());
    if (!d)
      return 0;
    while (struct dirent *e = readdir(d)) {
      std::string name(e->d_name);
      if (name == "." || name == "..")
        continue;
      count += replayPath(path + "/" + name);
    }
    closedir(d);
    return count;
  }
  std::vector<uint8_t> data;
  if (!readWholeFile(path, data))
    return 0;
  // Copy into an exactly sized heap block so out-of-bounds reads are caught.
  uint8_t *copy = new uint8_t[data.size() ? data.size() : 1];
  for (size_t i = 0; i < data.size(); i++)
    copy[i] = data[i];
  LLVMFuzzerTestOneInput(copy, data.size());
  delete[] copy;
  return 1;
}

int main(int argc, char **argv)
{
  int count = 0;
  for (int i = 1; i < argc; i++)
    count += replayPath(argv[i]);
  std::printf("replayed %d inputs\n", count);
  return count > 0 ? 0 : 1;
}
