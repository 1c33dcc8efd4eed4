/* The floor for renaming: a plain loop of rename() calls over a list of paths (one a line),
 * each file getting its own name in lowercase, in the folder where it is. */
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: qb-rename-loop LIST\n", stderr);
    return 2;
  }
  FILE* list = fopen(argv[1], "r");
  if (!list) {
    perror(argv[1]);
    return 1;
  }
  char from[4096], to[4096];
  int failed = 0;
  while (fgets(from, sizeof from, list)) {
    size_t n = strcspn(from, "\r\n");
    from[n] = '\0';
    memcpy(to, from, n + 1);
    char* name = strrchr(to, '/');
    for (char* c = name ? name + 1 : to; *c; ++c) {
      if (*c >= 'A' && *c <= 'Z')
        *c = (char)(*c + 32);
    }
    if (rename(from, to) != 0)
      failed = 1;
  }
  fclose(list);
  return failed;
}
