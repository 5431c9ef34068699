#include <cstdio>

int main() {
    std::fputs("kv4872-sim: not built yet\n", stderr);
    return 2;
}
