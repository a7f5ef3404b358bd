// The cheapest idle program: it wakes every PERIOD_MS milliseconds (700 by
// default) and then runs LOOPS rounds of plain arithmetic (none by default),
// so the idle benchmark can show what a wake-up alone, and a wake-up with a
// known amount of work, cost on the machine it runs on.
// Usage: idle_floor [PERIOD_MS [LOOPS]]
#include <poll.h>

#include <cstdlib>

int main(int argc, char **argv) {
  const int period = argc > 1 ? atoi(argv[1]) : 700;
  const int loops = argc > 2 ? atoi(argv[2]) : 0;
  for (;;) {
    poll(nullptr, 0, period > 0 ? period : 700);
    unsigned sum = 0;
    for (int i = 0; i < loops; ++i) {
      sum += static_cast<unsigned>(i) * 7u;
      asm volatile("" : "+r"(sum));  // keeps each round
    }
  }
}
