#include <cstdio>
int main() {
  std::puts("qavhost");
  return 0;
}
