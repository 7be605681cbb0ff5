// Program entry: options of the Linux host (-C DIR, --help, --version), then the
// node's program order.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("quilloak %s\n", QO_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: quilloak [-C DIR] [CONNECT-RATE [LOCAL]]\n");
      return 0;
    }
  }
  return 0;
}
