/* Runs one SQL file through DuckDB's C library, for bench/peers: the import of the six tables
 * into a native database file, and each timed query (a COPY of its result to /dev/stdout, so
 * that DuckDB's own writer formats the rows).
 *
 * Usage: duckdb-query [--write] DATABASE THREADS FILE
 *
 * The database is opened read-only unless --write is given, with THREADS worker threads.
 * Exit code 0 when every statement of FILE succeeded; otherwise 1 and DuckDB's message on
 * stderr.
 *
 * The library comes from the npm package that bench/peers installs, which ships libduckdb.so
 * but no header, so the few functions used here are declared as DuckDB's C API defines them.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t idx_t;
typedef enum { DuckDBSuccess = 0, DuckDBError = 1 } duckdb_state;
typedef struct _duckdb_database {
    void *internal_ptr;
} *duckdb_database;
typedef struct _duckdb_connection {
    void *internal_ptr;
} *duckdb_connection;
typedef struct _duckdb_config {
    void *internal_ptr;
} *duckdb_config;
typedef struct {
    idx_t deprecated_column_count;
    idx_t deprecated_row_count;
    idx_t deprecated_rows_changed;
    void *deprecated_columns;
    char *deprecated_error_message;
    void *internal_data;
} duckdb_result;

duckdb_state duckdb_create_config(duckdb_config *out_config);
duckdb_state duckdb_set_config(duckdb_config config, const char *name, const char *option);
void duckdb_destroy_config(duckdb_config *config);
duckdb_state duckdb_open_ext(const char *path, duckdb_database *out_database, duckdb_config config,
                             char **out_error);
void duckdb_close(duckdb_database *database);
duckdb_state duckdb_connect(duckdb_database database, duckdb_connection *out_connection);
void duckdb_disconnect(duckdb_connection *connection);
duckdb_state duckdb_query(duckdb_connection connection, const char *query,
                          duckdb_result *out_result);
const char *duckdb_result_error(duckdb_result *result);
void duckdb_destroy_result(duckdb_result *result);
void duckdb_free(void *ptr);

static char *read_file(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) {
        perror(path);
        return NULL;
    }
    size_t size = 0, capacity = 1 << 16;
    char *text = malloc(capacity);
    size_t got;
    while (text && (got = fread(text + size, 1, capacity - size - 1, f)) > 0) {
        size += got;
        if (capacity - size - 1 == 0) {
            char *bigger = realloc(text, capacity * 2);
            if (!bigger) {
                free(text);
                text = NULL;
                break;
            }
            text = bigger;
            capacity *= 2;
        }
    }
    int failed = ferror(f);
    fclose(f);
    if (!text || failed) {
        fprintf(stderr, "%s: cannot read the file\n", path);
        free(text);
        return NULL;
    }
    text[size] = '\0';
    return text;
}

int main(int argc, char **argv) {
    int write = argc > 1 && strcmp(argv[1], "--write") == 0;
    if (argc != 4 + write) {
        fprintf(stderr, "usage: duckdb-query [--write] DATABASE THREADS FILE\n");
        return 2;
    }
    const char *path = argv[1 + write];
    const char *threads = argv[2 + write];
    char *sql = read_file(argv[3 + write]);
    if (!sql)
        return 1;

    duckdb_config config;
    if (duckdb_create_config(&config) != DuckDBSuccess) {
        fprintf(stderr, "duckdb-query: cannot create a configuration\n");
        return 1;
    }
    if (duckdb_set_config(config, "threads", threads) != DuckDBSuccess ||
        duckdb_set_config(config, "access_mode", write ? "READ_WRITE" : "READ_ONLY") !=
            DuckDBSuccess) {
        fprintf(stderr, "duckdb-query: rejected setting (threads '%s')\n", threads);
        duckdb_destroy_config(&config);
        return 1;
    }
    duckdb_database db;
    char *error = NULL;
    if (duckdb_open_ext(path, &db, config, &error) != DuckDBSuccess) {
        fprintf(stderr, "duckdb-query: %s: %s\n", path, error ? error : "cannot open");
        duckdb_free(error);
        duckdb_destroy_config(&config);
        return 1;
    }
    duckdb_destroy_config(&config);
    duckdb_connection con;
    if (duckdb_connect(db, &con) != DuckDBSuccess) {
        fprintf(stderr, "duckdb-query: %s: cannot connect\n", path);
        duckdb_close(&db);
        return 1;
    }
    duckdb_result result;
    int status = 0;
    if (duckdb_query(con, sql, &result) != DuckDBSuccess) {
        const char *message = duckdb_result_error(&result);
        fprintf(stderr, "duckdb-query: %s\n", message ? message : "the query failed");
        status = 1;
    }
    duckdb_destroy_result(&result);
    duckdb_disconnect(&con);
    duckdb_close(&db);
    free(sql);
    if (fflush(stdout) != 0)
        status = 1;
    return status;
}
