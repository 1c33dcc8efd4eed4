/* The floor of a rewrite: only the I/O that any program rewriting pages in place must do, page
 * by page, and nothing else (no scan, no flush, no attributes, no check): open, fstat, read the
 * whole page, create a temporary file beside it, write the bytes back, close, rename it over
 * the page. The bytes are written back as read, so a run leaves the pages as they were.
 *   qb-floor FOLDER|FILE...    every regular file below each folder, and each file named
 *   qb-floor --list LIST       the files named in LIST, one a line */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char* buffer;
static size_t capacity;
static int failed;

static void fail(const char* path, const char* what) {
  fprintf(stderr, "qb-floor: %s: %s: ", path, what);
  perror(NULL);
  failed = 1;
}

static void rewrite_page(const char* path) {
  int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return fail(path, "open");
  struct stat st;
  if (fstat(in, &st) != 0) {
    close(in);
    return fail(path, "fstat");
  }
  size_t size = (size_t)st.st_size;
  if (size + 1 > capacity) {
    free(buffer);
    capacity = size + 1;
    buffer = malloc(capacity);
    if (!buffer) {
      close(in);
      capacity = 0;
      return fail(path, "malloc");
    }
  }
  size_t got = 0;
  ssize_t n;
  while (got < size && (n = read(in, buffer + got, size - got)) > 0)
    got += (size_t)n;
  close(in);
  if (got != size)
    return fail(path, "read");

  char temp[4096];
  const char* slash = strrchr(path, '/');
  int folder_length = slash ? (int)(slash - path + 1) : 0;
  if (snprintf(temp, sizeof temp, "%.*s.%s.floor", folder_length, path, slash ? slash + 1 : path) >=
      (int)sizeof temp)
    return fail(path, "name too long");
  int out = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0)
    return fail(temp, "create");
  size_t put = 0;
  while (put < got && (n = write(out, buffer + put, got - put)) > 0)
    put += (size_t)n;
  if (close(out) != 0 || put != got) {
    unlink(temp);
    return fail(temp, "write");
  }
  if (rename(temp, path) != 0) {
    unlink(temp);
    fail(path, "rename");
  }
}

static void walk(const char* folder) {
  DIR* dir = opendir(folder);
  if (!dir)
    return fail(folder, "opendir");
  /* The names first, then the pages: the renames would otherwise add entries to the listing. */
  char** names = NULL;
  unsigned char* types = NULL;
  size_t count = 0, room = 0;
  struct dirent* e;
  while ((e = readdir(dir)) != NULL) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
      continue;
    if (count == room) {
      room = room ? 2 * room : 64;
      names = realloc(names, room * sizeof *names);
      types = realloc(types, room);
      if (!names || !types) {
        closedir(dir);
        return fail(folder, "realloc");
      }
    }
    names[count] = strdup(e->d_name);
    types[count++] = e->d_type;
  }
  closedir(dir);
  char path[4096];
  for (size_t k = 0; k < count; ++k) {
    snprintf(path, sizeof path, "%s/%s", folder, names[k]);
    if (types[k] == DT_DIR)
      walk(path);
    else if (types[k] == DT_REG)
      rewrite_page(path);
    free(names[k]);
  }
  free(names);
  free(types);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: qb-floor FOLDER|FILE... | qb-floor --list LIST\n", stderr);
    return 2;
  }
  if (strcmp(argv[1], "--list") == 0) {
    FILE* list = argc == 3 ? fopen(argv[2], "r") : NULL;
    if (!list) {
      perror(argc == 3 ? argv[2] : "--list needs one LIST");
      return 2;
    }
    char line[4096];
    while (fgets(line, sizeof line, list)) {
      line[strcspn(line, "\r\n")] = '\0';
      if (line[0] != '\0')
        rewrite_page(line);
    }
    fclose(list);
    return failed;
  }
  for (int k = 1; k < argc; ++k) {
    struct stat st;
    if (lstat(argv[k], &st) != 0)
      fail(argv[k], "lstat");
    else if (S_ISDIR(st.st_mode))
      walk(argv[k]);
    else
      rewrite_page(argv[k]);
  }
  return failed;
}
