// sql_trace: an LD_PRELOAD shim that prints every statement the service runs on SQLite, with its
// bound values, to the file named by SQL_TRACE_OUT (one line each: thread id, statement; with
// SQL_TRACE_RAW=1 the text as prepared, with its ? marks, instead). It is
// how the C loops of bench/writes.sh were checked to run the same statements, in the same
// transactions, as the routes they stand beside.
//   cc -O2 -shared -fPIC -o sql_trace.so bench/loops/sql_trace.c -ldl -lsqlite3
//   SQL_TRACE_OUT=/tmp/trace.txt LD_PRELOAD=$PWD/sql_trace.so build/tallyrack
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

static FILE *out;
static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;

static int on_statement(unsigned type, void *ctx, void *p, void *x) {
  (void)type, (void)ctx, (void)x;
  static int raw = -1;
  if (raw < 0) raw = getenv("SQL_TRACE_RAW") != NULL;
  char *sql = raw ? sqlite3_mprintf("%s", sqlite3_sql((sqlite3_stmt *)p))
                  : sqlite3_expanded_sql((sqlite3_stmt *)p);
  pthread_mutex_lock(&mu);
  if (out == NULL) {
    const char *path = getenv("SQL_TRACE_OUT");
    out = fopen(path ? path : "/dev/stderr", "a");
  }
  if (out != NULL) {
    fprintf(out, "%ld\t%s\n", (long)syscall(SYS_gettid), sql ? sql : "?");
    fflush(out);
  }
  pthread_mutex_unlock(&mu);
  sqlite3_free(sql);
  return 0;
}

int sqlite3_open_v2(const char *name, sqlite3 **db, int flags, const char *vfs) {
  static int (*real)(const char *, sqlite3 **, int, const char *);
  if (real == NULL) real = dlsym(RTLD_NEXT, "sqlite3_open_v2");
  int rc = real(name, db, flags, vfs);
  if (rc == SQLITE_OK && *db != NULL) sqlite3_trace_v2(*db, SQLITE_TRACE_STMT, on_statement, NULL);
  return rc;
}
