/* quillbrook-winereg: Quillbrook's way into the registry of a running Wine.
 *
 * While a wineserver serves a prefix, Wine keeps the registry in memory and rewrites
 * user.reg from there, so a change made to the file is neither seen by the programs that
 * run nor kept. Quillbrook starts this program with wine in the prefix and sends it the
 * five registry operations it needs, one request per line on standard input; each gets
 * one answer line on standard output with Wine's own status code. Texts and data travel
 * hex-encoded, so any byte is safe on a line.
 *
 *   O <hive> <subkey> <options> <access>   ->  <status> <key> [<max value data length>]
 *   I <key>                                ->  <status> <max value data length>
 *   Q <key> <name> <capacity | ->          ->  <status> <type> <size> <data | ->
 *   S <key> <name> <type> <data | ->       ->  <status>
 *   C <key>                                ->  <status>
 *
 * Numbers are hexadecimal; <subkey>, <name> and <data> are hex bytes, "-" when empty.
 * Only keys this program opened are used; anything else is ERROR_INVALID_HANDLE.
 * A key opened for reading comes with its longest data length, which every read asks
 * for next: each answer is a round trip through Wine.
 * Names and string data are bytes in the prefix's ANSI code page, given as the second
 * argument. The registry's own ANSI functions would convert with the code page of this
 * process, which Wine takes from the locale Quillbrook happens to run in; so the texts are
 * converted here, with the prefix's page, and the wide functions called, keeping what the
 * ANSI functions answer (sizes in bytes of that page, ERROR_MORE_DATA, Wine's statuses).
 *
 * For quillbrook-reg, which sees the whole tree, requests by path in wide characters:
 * <path> and <name> are UTF-16LE hex bytes ("-" when empty), <data> hex bytes as stored.
 *
 *   E <hive> <path>                        ->  <status>                          (key exists)
 *   L <hive> <path>                        ->  <status> [<name> ...]             (subkeys)
 *   V <hive> <path>                        ->  <status> [<name>:<type>:<data> ...] (values)
 *   N <hive> <path>                        ->  <status>              (create, with parents)
 *   D <hive> <path>                        ->  <status>            (delete, with subkeys)
 *   X <hive> <path> <name>                 ->  <status>                   (delete a value)
 *   W <hive> <path> <name> <type> <data>   ->  <status>                      (set a value)
 *
 * On start it writes "ready <version> <code page>". It ends at the end of its input and,
 * so as not to keep Wine running for nothing, after an idle time given in seconds as its
 * first argument (0: never).
 */
#define _WIN32_WINNT 0x0600 /* RegDeleteTreeW */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PROTOCOL_VERSION 2
#define MAX_LINE (64u * 1024u * 1024u)
#define MAX_KEYS 256

static HKEY keys[MAX_KEYS];
static volatile LONG lastActivity;
static DWORD idleSeconds;
static UINT codePage = CP_ACP;

static HANDLE in, out;
static char *line;
static size_t lineCap, lineLen;
static char readBuf[65536];
static DWORD readPos, readEnd;

/* One line from standard input, without its end; 0 at the end of input. */
static int readLine(void)
{
    lineLen = 0;
    for (;;) {
        if (readPos == readEnd) {
            DWORD got = 0;
            if (!ReadFile(in, readBuf, sizeof readBuf, &got, NULL) || got == 0)
                return lineLen > 0;
            readPos = 0;
            readEnd = got;
        }
        while (readPos < readEnd) {
            char c = readBuf[readPos++];
            if (c == '\n') {
                if (lineLen && line[lineLen - 1] == '\r')
                    --lineLen;
                line[lineLen] = 0;
                return 1;
            }
            if (lineLen + 2 > lineCap) {
                size_t cap = lineCap ? lineCap * 2 : 4096;
                char *grown;
                if (cap > MAX_LINE)
                    return 0;
                grown = realloc(line, cap);
                if (!grown)
                    return 0;
                line = grown;
                lineCap = cap;
            }
            line[lineLen++] = c;
        }
    }
}

static void writeText(const char *text, size_t n)
{
    while (n) {
        DWORD done = 0;
        if (!WriteFile(out, text, (DWORD)n, &done, NULL) || done == 0)
            ExitProcess(1);
        text += done;
        n -= done;
    }
}

static int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Splits the line at spaces; returns the number of fields. */
static int fields(char **f, int max)
{
    int n = 0;
    char *p = line;
    while (*p && n < max) {
        while (*p == ' ') ++p;
        if (!*p) break;
        f[n++] = p;
        while (*p && *p != ' ') ++p;
        if (*p) *p++ = 0;
    }
    return n;
}

static int number(const char *s, unsigned long long *v)
{
    char *end;
    if (!*s) return 0;
    *v = strtoull(s, &end, 16);
    return *end == 0;
}

/* Decodes hex in place; "-" is empty. The decoded bytes are followed by a zero. */
static int unhex(char *s, DWORD *len)
{
    size_t i, n;
    if (strcmp(s, "-") == 0) {
        s[0] = 0;
        *len = 0;
        return 1;
    }
    n = strlen(s);
    if (n % 2) return 0;
    for (i = 0; i < n / 2; ++i) {
        int hi = hexDigit(s[2 * i]), lo = hexDigit(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return 0;
        s[i] = (char)(hi << 4 | lo);
    }
    s[n / 2] = 0;
    *len = (DWORD)(n / 2);
    return 1;
}

static int slotOf(const char *s)
{
    unsigned long long v;
    if (!number(s, &v) || v == 0 || v > MAX_KEYS || !keys[v - 1]) return -1;
    return (int)(v - 1);
}

static void answer(const char *fmt, unsigned long long a, unsigned long long b, unsigned long long c)
{
    char text[96];
    int n = snprintf(text, sizeof text, fmt, a, b, c);
    writeText(text, (size_t)n);
}

static int isString(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

/* The text in UTF-16, followed by one more unit that is not a zero: the wide registry
 * functions count a string's terminating zero when the caller left it out but it follows
 * the data, and the data is to be stored exactly as sent. NULL when out of memory. */
static WCHAR *wide(const char *bytes, DWORD len, DWORD *units)
{
    int n = len ? MultiByteToWideChar(codePage, 0, bytes, (int)len, NULL, 0) : 0;
    WCHAR *w = malloc(((size_t)n + 1) * sizeof(WCHAR));
    if (!w)
        return NULL;
    if (n)
        MultiByteToWideChar(codePage, 0, bytes, (int)len, w, n);
    w[n] = 1;
    *units = (DWORD)n;
    return w;
}

/* A name: UTF-16 with its terminating zero. */
static WCHAR *wideName(const char *bytes, DWORD len)
{
    DWORD units;
    WCHAR *w = wide(bytes, len, &units);
    if (w)
        w[units] = 0;
    return w;
}

static void openKey(char **f, int n)
{
    unsigned long long hive, options, access;
    DWORD len;
    HKEY root, key;
    LONG status;
    WCHAR *name;
    int slot;
    if (n != 5 || !number(f[1], &hive) || !unhex(f[2], &len) || strlen(f[2]) != len
        || !number(f[3], &options) || !number(f[4], &access)) {
        answer("%llx 0\n", ERROR_INVALID_PARAMETER, 0, 0);
        return;
    }
    if (hive == 0x80000001ull) root = HKEY_CURRENT_USER;
    else if (hive == 0x80000002ull) root = HKEY_LOCAL_MACHINE;
    else {
        answer("%llx 0\n", ERROR_INVALID_HANDLE, 0, 0);
        return;
    }
    for (slot = 0; slot < MAX_KEYS && keys[slot]; ++slot) {}
    if (slot == MAX_KEYS) {
        answer("%llx 0\n", ERROR_TOO_MANY_OPEN_FILES, 0, 0);
        return;
    }
    if (!(name = wideName(f[2], len))) {
        answer("%llx 0\n", ERROR_OUTOFMEMORY, 0, 0);
        return;
    }
    status = RegOpenKeyExW(root, name, (DWORD)options, (REGSAM)access, &key);
    free(name);
    if (status != ERROR_SUCCESS) {
        answer("%llx 0\n", (unsigned long long)status, 0, 0);
        return;
    }
    keys[slot] = key;
    /* A key opened for reading comes with its longest data, which every read asks for
     * next: one round trip through Wine less. */
    if (access & KEY_QUERY_VALUE) {
        DWORD maxData = 0;
        if (RegQueryInfoKeyW(key, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, &maxData, NULL, NULL) == ERROR_SUCCESS) {
            answer("0 %llx %llx\n", (unsigned long long)slot + 1, maxData, 0);
            return;
        }
    }
    answer("0 %llx\n", (unsigned long long)slot + 1, 0, 0);
}

static void queryInfo(char **f, int n)
{
    DWORD maxData = 0;
    LONG status;
    int slot = n == 2 ? slotOf(f[1]) : -1;
    if (slot < 0) {
        answer("%llx 0\n", ERROR_INVALID_HANDLE, 0, 0);
        return;
    }
    /* In bytes of UTF-16 for strings: never less than the same data in the code page. */
    status = RegQueryInfoKeyW(keys[slot], NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, &maxData, NULL, NULL);
    answer("%llx %llx\n", (unsigned long long)status, status == ERROR_SUCCESS ? maxData : 0, 0);
}

/* The value's data as the ANSI function gives it; 0 or Wine's status. */
static LONG readValue(HKEY key, const WCHAR *name, DWORD *type, BYTE **data, DWORD *size)
{
    int attempt;
    for (attempt = 0; attempt < 4; ++attempt) {
        DWORD len = 0;
        BYTE *buf;
        LONG status = RegQueryValueExW(key, name, NULL, type, NULL, &len);
        if (status != ERROR_SUCCESS)
            return status;
        if (!(buf = malloc((size_t)len + 2)))
            return ERROR_OUTOFMEMORY;
        status = RegQueryValueExW(key, name, NULL, type, buf, &len);
        if (status == ERROR_MORE_DATA) { /* it grew meanwhile */
            free(buf);
            continue;
        }
        if (status != ERROR_SUCCESS) {
            free(buf);
            return status;
        }
        if (isString(*type)) {
            const WCHAR *w = (const WCHAR *)buf;
            int units = (int)(len / sizeof(WCHAR));
            int bytes = units ? WideCharToMultiByte(codePage, 0, w, units, NULL, 0, NULL, NULL) : 0;
            BYTE *text = malloc((size_t)bytes + 1);
            if (!text) {
                free(buf);
                return ERROR_OUTOFMEMORY;
            }
            if (bytes)
                WideCharToMultiByte(codePage, 0, w, units, (char *)text, bytes, NULL, NULL);
            free(buf);
            buf = text;
            len = (DWORD)bytes;
        }
        *data = buf;
        *size = len;
        return ERROR_SUCCESS;
    }
    return ERROR_MORE_DATA;
}

static void queryValue(char **f, int n)
{
    static const char digits[] = "0123456789abcdef";
    unsigned long long capacity = 0;
    DWORD len, type = 0, size = 0, i;
    BYTE *data = NULL;
    WCHAR *name;
    LONG status;
    char *text;
    int slot = n == 4 ? slotOf(f[1]) : -1;
    if (slot < 0) {
        answer("%llx 0 0 -\n", ERROR_INVALID_HANDLE, 0, 0);
        return;
    }
    if (!unhex(f[2], &len) || strlen(f[2]) != len || (strcmp(f[3], "-") != 0 && (!number(f[3], &capacity) || capacity > MAX_LINE / 2))) {
        answer("%llx 0 0 -\n", ERROR_INVALID_PARAMETER, 0, 0);
        return;
    }
    if (!(name = wideName(f[2], len))) {
        answer("%llx 0 0 -\n", ERROR_OUTOFMEMORY, 0, 0);
        return;
    }
    status = readValue(keys[slot], name, &type, &data, &size);
    free(name);
    if (status == ERROR_SUCCESS && strcmp(f[3], "-") != 0 && size > capacity)
        status = ERROR_MORE_DATA;
    if (status != ERROR_SUCCESS || strcmp(f[3], "-") == 0 || size == 0) {
        answer("%llx %llx %llx -\n", (unsigned long long)status, status == ERROR_SUCCESS || status == ERROR_MORE_DATA ? type : 0,
               status == ERROR_SUCCESS || status == ERROR_MORE_DATA ? size : 0);
        free(data);
        return;
    }
    answer("0 %llx %llx ", type, size, 0);
    text = malloc((size_t)size * 2 + 1);
    if (!text)
        ExitProcess(1);
    for (i = 0; i < size; ++i) {
        text[2 * i] = digits[data[i] >> 4];
        text[2 * i + 1] = digits[data[i] & 15];
    }
    text[2 * size] = '\n';
    writeText(text, (size_t)size * 2 + 1);
    free(text);
    free(data);
}

static void setValue(char **f, int n)
{
    unsigned long long type;
    DWORD nameLen, len, units;
    WCHAR *name, *data = NULL;
    LONG status;
    int slot = n == 5 ? slotOf(f[1]) : -1;
    if (slot < 0) {
        answer("%llx\n", ERROR_INVALID_HANDLE, 0, 0);
        return;
    }
    if (!unhex(f[2], &nameLen) || strlen(f[2]) != nameLen || !number(f[3], &type) || !unhex(f[4], &len)) {
        answer("%llx\n", ERROR_INVALID_PARAMETER, 0, 0);
        return;
    }
    if (!(name = wideName(f[2], nameLen)) || (isString((DWORD)type) && !(data = wide(f[4], len, &units)))) {
        free(name);
        answer("%llx\n", ERROR_OUTOFMEMORY, 0, 0);
        return;
    }
    if (data) {
        status = RegSetValueExW(keys[slot], name, 0, (DWORD)type, (const BYTE *)data, units * sizeof(WCHAR));
    } else {
        f[4][len] = 1; /* see wide(): what follows the data is not a zero */
        status = RegSetValueExW(keys[slot], name, 0, (DWORD)type, (const BYTE *)f[4], len);
    }
    free(name);
    free(data);
    answer("%llx\n", (unsigned long long)status, 0, 0);
}

static void closeKey(char **f, int n)
{
    int slot = n == 2 ? slotOf(f[1]) : -1;
    LONG status;
    if (slot < 0) {
        answer("%llx\n", ERROR_INVALID_HANDLE, 0, 0);
        return;
    }
    status = RegCloseKey(keys[slot]);
    keys[slot] = NULL;
    answer("%llx\n", (unsigned long long)status, 0, 0);
}

/* ---- The tree, in wide characters, for quillbrook-reg ---- */

static char *outBuf;
static size_t outLen, outCap;

static void put(const char *text, size_t n)
{
    if (outLen + n + 1 > outCap) {
        size_t cap = outCap ? outCap : 4096;
        char *grown;
        while (outLen + n + 1 > cap)
            cap *= 2;
        grown = realloc(outBuf, cap);
        if (!grown)
            ExitProcess(1);
        outBuf = grown;
        outCap = cap;
    }
    memcpy(outBuf + outLen, text, n);
    outLen += n;
}

static void putHex(const BYTE *bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    size_t i;
    if (n == 0) {
        put("-", 1);
        return;
    }
    for (i = 0; i < n; ++i) {
        char two[2] = {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
        put(two, 2);
    }
}

static void putNumber(unsigned long long v)
{
    char text[32];
    int n = snprintf(text, sizeof text, "%llx", v);
    put(text, (size_t)n);
}

static void flushLine(void)
{
    put("\n", 1);
    writeText(outBuf, outLen);
    outLen = 0;
}

/* A wide text from hex, with its terminating zero; NULL when it is not whole units. */
static WCHAR *wideHex(char *s)
{
    DWORD len;
    WCHAR *w;
    if (!unhex(s, &len) || len % 2)
        return NULL;
    if (!(w = malloc((size_t)len + 2)))
        return NULL;
    memcpy(w, s, len);
    w[len / 2] = 0;
    return w;
}

static HKEY rootOf(const char *s)
{
    unsigned long long hive;
    if (!number(s, &hive)) return NULL;
    if (hive == 0x80000001ull) return HKEY_CURRENT_USER;
    if (hive == 0x80000002ull) return HKEY_LOCAL_MACHINE;
    return NULL;
}

static void treeRequest(char **f, int n)
{
    const char verb = f[0][0];
    const int want = verb == 'X' ? 4 : verb == 'W' ? 6 : 3;
    HKEY root = n == want ? rootOf(f[1]) : NULL, key;
    WCHAR *path = NULL, *name = NULL;
    LONG status;
    if (!root || !(path = wideHex(f[2])) || (n >= 4 && !(name = wideHex(f[3])))) {
        free(path);
        answer("%llx\n", root ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE, 0, 0);
        return;
    }
    switch (verb) {
    case 'N':
        status = RegCreateKeyExW(root, path, 0, NULL, 0, KEY_READ, NULL, &key, NULL);
        if (status == ERROR_SUCCESS) RegCloseKey(key);
        break;
    case 'D':
        status = path[0] ? RegDeleteTreeW(root, path) : ERROR_ACCESS_DENIED;
        break;
    case 'X':
        status = RegOpenKeyExW(root, path, 0, KEY_SET_VALUE, &key);
        if (status == ERROR_SUCCESS) {
            status = RegDeleteValueW(key, name);
            RegCloseKey(key);
        }
        break;
    case 'W': {
        unsigned long long type;
        DWORD len;
        if (!number(f[4], &type) || !unhex(f[5], &len)) {
            status = ERROR_INVALID_PARAMETER;
            break;
        }
        status = RegOpenKeyExW(root, path, 0, KEY_SET_VALUE, &key);
        if (status == ERROR_SUCCESS) {
            status = RegSetValueExW(key, name, 0, (DWORD)type, (const BYTE *)f[5], len);
            RegCloseKey(key);
        }
        break;
    }
    case 'E':
        status = RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE, &key);
        if (status == ERROR_SUCCESS) RegCloseKey(key);
        break;
    default: { /* L, V */
        DWORD maxName = 0, maxValueName = 0, maxData = 0, i;
        status = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
        if (status != ERROR_SUCCESS)
            break;
        status = RegQueryInfoKeyW(key, NULL, NULL, NULL, NULL, &maxName, NULL, NULL, &maxValueName, &maxData, NULL, NULL);
        if (status != ERROR_SUCCESS) {
            RegCloseKey(key);
            break;
        }
        putNumber(0);
        if (verb == 'L') {
            WCHAR *buf = malloc(((size_t)maxName + 2) * sizeof(WCHAR));
            for (i = 0; buf; ++i) {
                DWORD len = maxName + 1;
                LONG st = RegEnumKeyExW(key, i, buf, &len, NULL, NULL, NULL, NULL);
                if (st != ERROR_SUCCESS) break;
                put(" ", 1);
                putHex((const BYTE *)buf, (size_t)len * sizeof(WCHAR));
            }
            free(buf);
        } else {
            WCHAR *nameBuf = malloc(((size_t)maxValueName + 2) * sizeof(WCHAR));
            BYTE *data = malloc((size_t)maxData + 2);
            for (i = 0; nameBuf && data; ++i) {
                DWORD nameLen = maxValueName + 1, dataLen = maxData, type = 0;
                LONG st = RegEnumValueW(key, i, nameBuf, &nameLen, NULL, &type, data, &dataLen);
                if (st != ERROR_SUCCESS) break;
                put(" ", 1);
                putHex((const BYTE *)nameBuf, (size_t)nameLen * sizeof(WCHAR));
                put(":", 1);
                putNumber(type);
                put(":", 1);
                putHex(data, dataLen);
            }
            free(nameBuf);
            free(data);
        }
        RegCloseKey(key);
        flushLine();
        free(path);
        free(name);
        return;
    }
    }
    free(path);
    free(name);
    answer("%llx\n", (unsigned long long)status, 0, 0);
}

static DWORD WINAPI idleWatch(void *unused)
{
    (void)unused;
    for (;;) {
        Sleep(1000);
        if (GetTickCount() - (DWORD)lastActivity > idleSeconds * 1000u)
            ExitProcess(0);
    }
    return 0;
}

int main(int argc, char **argv)
{
    char *f[6];
    int n;
    in = GetStdHandle(STD_INPUT_HANDLE);
    out = GetStdHandle(STD_OUTPUT_HANDLE);
    idleSeconds = argc > 1 ? (DWORD)strtoul(argv[1], NULL, 10) : 0;
    if (argc > 2 && strtoul(argv[2], NULL, 10) != 0)
        codePage = (UINT)strtoul(argv[2], NULL, 10);
    if (codePage == CP_ACP)
        codePage = GetACP();
    if (!IsValidCodePage(codePage)) {
        answer("unknown code page %llu\n", codePage, 0, 0);
        return 1;
    }
    lastActivity = (LONG)GetTickCount();
    if (idleSeconds)
        CloseHandle(CreateThread(NULL, 0, idleWatch, NULL, 0, NULL));
    answer("ready %llx %llx\n", PROTOCOL_VERSION, codePage, 0);
    while (readLine()) {
        lastActivity = (LONG)GetTickCount();
        n = fields(f, 6);
        if (n == 0) continue;
        if (strcmp(f[0], "O") == 0) openKey(f, n);
        else if (strcmp(f[0], "I") == 0) queryInfo(f, n);
        else if (strcmp(f[0], "Q") == 0) queryValue(f, n);
        else if (strcmp(f[0], "S") == 0) setValue(f, n);
        else if (strcmp(f[0], "C") == 0) closeKey(f, n);
        else if (strlen(f[0]) == 1 && strchr("ELVNDXW", f[0][0])) treeRequest(f, n);
        else answer("%llx\n", ERROR_INVALID_FUNCTION, 0, 0);
        lastActivity = (LONG)GetTickCount();
    }
    return 0;
}
