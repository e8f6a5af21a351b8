/*
 * Finds, for nine shapes of deeply nested or long query, the smallest stack between 64 KB and 4 MB
 * on which parsing a statement and formatting it back both finish. An attempt runs in a forked
 * child, on a thread of the chosen size, and reports to the parent through its exit status. The
 * test prints measurements and asserts nothing.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <functional>
#include "ast/builder.hpp"
#include "ast/fmt.hpp"
#include "ast/walk.hpp"
#include "parser/parser.hpp"
using namespace quarl;
static void* tramp(void* f) { (*static_cast<std::function<void()>*>(f))(); return nullptr; }
// The thread gets the address of the parameter f, which stays valid because the join comes before
// the return.
static void run_with_stack(size_t bytes, std::function<void()> f) {
  pthread_attr_t a; pthread_attr_init(&a); pthread_attr_setstacksize(&a, bytes);
  pthread_t t; pthread_create(&t, &a, tramp, &f); pthread_join(t, nullptr);
}
static std::string rep(const std::string& s, int n) { std::string o; for (int i = 0; i < n; ++i) o += s; return o; }
TEST(ZZStack, Measure) {
  std::vector<std::pair<const char*, std::string>> qs = {
    {"parens", "RETURN " + rep("(", 190) + "x" + rep(")", 190)},
    {"lists", "RETURN " + rep("[", 190) + "x" + rep("]", 190)},
    {"neg-parens", "RETURN " + rep("-(", 190) + "x" + rep(")", 190)},
    {"listcomp", "RETURN " + rep("[x IN ", 95) + "l" + rep(" | x]", 95)},
    {"exists", "RETURN " + rep("EXISTS { MATCH (n) WHERE ", 60) + "true" + rep(" RETURN n }", 60)},
    {"case", "RETURN " + rep("CASE WHEN ", 190) + "x" + rep(" THEN 1 END", 190)},
    {"maps", "RETURN " + rep("{a: ", 190) + "1" + rep("}", 190)},
    {"sum1000", "RETURN " + std::string("1") + rep("+1", 999)},
    {"idx", "RETURN " + rep("l[(", 95) + "1" + rep(")]", 95)},
  };
  for (auto& [name, q] : qs) {
    for (size_t kb : {64, 128, 256, 512, 1024, 2048, 4096}) {
      bool ok = false; 
      // fork to survive crashes
      pid_t pid = fork();
      if (pid == 0) {
        run_with_stack(kb * 1024, [&] {
          auto r = parse_statements(q);
          // Exit code 3 marks a query that was refused; the parent then gives up on that shape
          // instead of trying larger stacks.
          if (!r.ok()) { fprintf(stderr, "%s: %s\n", name, fmt_build_error(r.error()).substr(0,120).c_str()); _exit(3); }
          auto c = *r; std::string s = fmt_statement(c[0]); (void)s;
        });
        _exit(0);
      }
      int st; waitpid(pid, &st, 0);
      // A child killed by a stack overflow ends by signal, so WIFEXITED is false and the loop goes
      // on to the next size.
      ok = WIFEXITED(st) && WEXITSTATUS(st) == 0;
      if (WIFEXITED(st) && WEXITSTATUS(st) == 3) { printf("%s: build error\n", name); break; }
      if (ok) { printf("%-10s ok at %zu KB\n", name, kb); break; }
    }
  }
}
