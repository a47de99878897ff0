// no_mmap: an LD_PRELOAD shim that leaves out the service's "PRAGMA mmap_size=..." so that its
// connections read pages with read calls into SQLite's page cache instead of through a memory
// map of the file. A probe only: it tells what the memory map costs or saves under a load
// without building the service differently.
//   cc -O2 -shared -fPIC -o no_mmap.so bench/loops/no_mmap.c -ldl
//   LD_PRELOAD=$PWD/no_mmap.so build/tallyrack
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sqlite3.h>
#include <stddef.h>
#include <strings.h>

int sqlite3_exec(sqlite3 *db, const char *sql, int (*cb)(void *, int, char **, char **),
                 void *arg, char **err) {
  static int (*real)(sqlite3 *, const char *, int (*)(void *, int, char **, char **), void *,
                     char **);
  if (real == NULL) real = dlsym(RTLD_NEXT, "sqlite3_exec");
  if (sql != NULL && strncasecmp(sql, "PRAGMA mmap_size", 16) == 0) return SQLITE_OK;
  return real(db, sql, cb, arg, err);
}
