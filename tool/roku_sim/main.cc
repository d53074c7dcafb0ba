// roku_sim: a simulated Roku player (work in progress).
#include <cstdio>
int main() { std::puts("roku_sim"); return 0; }
