// Process entry: hands control to the application main.
#include <cstdio>

int main() {
  std::puts("glowcast");
  return 0;
}
