// Path text: splitting and building paths, their components and relative paths.
#include "Base/Rtl/OsPathText.h"

#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/OsCodePage.h"
#include "Base/Rtl/Str.h"

namespace {

bool IsSep(wchar c) { return c == '\\' || c == '/'; }

// Length of a leading UNC prefix (two separators, server, separator, share), else 0.
u32 UncLength(const wchar* p) {
    // The tests stop at a terminator, so a short path is not read past its end. For
    // "\\srv\share\x" the result is 11, up to the end of "share".
    if (!IsSep(p[0]) || !IsSep(p[1])) return 0;
    u32 i = 2;
    while (p[i] && !IsSep(p[i])) i++;
    if (i == 2 || !p[i]) return 0;
    u32 share = ++i;
    while (p[i] && !IsSep(p[i])) i++;
    return i > share ? i : 0;  // a share name is needed too
}

bool IsLetter(wchar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Copies from up to but not including to; equal pointers give empty text.
void CopyPart(wchar* out, const wchar* from, const wchar* to) {
    if (!out) return;
    u32 n = (u32)(to - from);
    if (n > OS_PATH_PART_CHARS - 1) n = OS_PATH_PART_CHARS - 1;
    memcpy(out, from, n * sizeof(wchar));
    out[n] = 0;
}

}  // namespace

void OsPathSplit(const wchar* path, wchar* drive, wchar* folder, wchar* name, wchar* extension) {
    ED_ASSERT(path != nullptr, "OsPath", __LINE__);
    ED_ASSERT(drive != path && folder != path && name != path && extension != path, "OsPath", __LINE__);
    const wchar* p = path;
    u32 unc = UncLength(p);
    if (unc) {
        p += unc;
    } else if (IsLetter(p[0]) && p[1] == ':') {
        p += 2;
    }
    CopyPart(drive, path, p);
    if (drive) {
        // A server name too long for the part is cut; the cut never ends on a separator,
        // which would stand for the folder's.
        u32 n = StrLenW(drive);
        while (n && IsSep(drive[n - 1])) drive[--n] = 0;
    }
    // Both scans start after the drive. For "C:\a.b\c.txt" the parts are "C:", "\a.b\", "c" and
    // ".txt".
    const wchar* lastSep = nullptr;
    const wchar* lastDot = nullptr;
    const wchar* end = p;
    for (; *end; end++) {
        if (IsSep(*end))
            lastSep = end;
        else if (*end == '.')
            lastDot = end;
    }
    const wchar* nameStart = lastSep ? lastSep + 1 : p;
    CopyPart(folder, p, nameStart);
    // lastDot may lie in a folder name, as in "a.b\c", so it counts here only from nameStart on. A
    // name such as ".txt" is all extension, with an empty name part.
    if (lastDot && lastDot >= nameStart) {
        CopyPart(name, nameStart, lastDot);
        CopyPart(extension, lastDot, end);
    } else {
        CopyPart(name, nameStart, end);
        CopyPart(extension, end, end);
    }
}

namespace {

// Appends text to out (cut to chars), writing separators as '\'.
void Put(wchar* out, u32 chars, u32* n, const wchar* text, u32 len) {
    // Stops one short of chars, which leaves room for the terminator the caller writes at out[*n].
    for (u32 i = 0; i < len && *n + 1 < chars; i++) out[(*n)++] = IsSep(text[i]) ? u'\\' : text[i];
}

}  // namespace

u32 OsPathMake(wchar* out, u32 chars, const wchar* drive, const wchar* folder, const wchar* name,
               const wchar* extension) {
    ED_ASSERT(out != nullptr, "OsPath", __LINE__);
    ED_ASSERT(out != drive && out != folder && out != name && out != extension, "OsPath", __LINE__);
    if (chars == 0) return 0;
    u32 n = 0;
    if (drive && drive[0]) {
        u32 len = StrLenW(drive);
        // OsPathSplit strips such a separator from its drive part, so its output passes this
        // check.
        ED_ASSERT(!IsSep(drive[len - 1]), "OsPath", __LINE__);
        Put(out, chars, &n, drive, len);
    }
    if (folder && folder[0]) {
        u32 len = StrLenW(folder);
        Put(out, chars, &n, folder, len);
        // The parts "C:", "/a/b", "\c" and "txt" give "C:\a\b\c.txt": this adds the separator
        // after b, and the name loses its own.
        if (!IsSep(folder[len - 1])) Put(out, chars, &n, u"\\", 1);
    }
    if (name && name[0]) {
        if (IsSep(name[0])) name++;
        Put(out, chars, &n, name, StrLenW(name));
    }
    if (extension && extension[0]) {
        if (extension[0] != '.') Put(out, chars, &n, u".", 1);
        Put(out, chars, &n, extension, StrLenW(extension));
    }
    out[n] = 0;
    return n;
}

const wchar* OsPathNextComponent(const wchar* p) {
    while (*p && !IsSep(*p)) p++;
    // At the end p itself comes back, which is how OsPathCommonPrefix sees that a path has ended.
    return *p ? p + 1 : p;
}

u32 OsPathCommonPrefix(const wchar* a, const wchar* b) {
    if (!a || !b) return 0;
    const wchar* pa = a;
    const wchar* pb = b;
    u32 common = 0;
    u32 components = 0;
    for (;;) {
        const wchar* na = OsPathNextComponent(pa);
        const wchar* nb = OsPathNextComponent(pb);
        // Component lengths without the separator, so "a\" and a final "a" compare equal. A
        // leading separator gives an empty component of length 0.
        u32 la = (u32)(na - pa) - (na > pa && IsSep(na[-1]) ? 1 : 0);
        u32 lb = (u32)(nb - pb) - (nb > pb && IsSep(nb[-1]) ? 1 : 0);
        if (na == pa || nb == pb) break;  // one path ended
        if (la != lb || (la && StrCmpIW(pa, pb, (int)la) != 0)) break;
        components++;
        // The count stops before the separator: "C:\a\b" and "C:\a\c" share "C:\a", which is 4.
        common = (u32)(pa - a) + la;
        pa = na;
        pb = nb;
    }
    if (components == 0) return 0;
    // A run that is only the drive or only the root includes its separator.
    if (components == 1 && common == 2 && a[1] == ':' && IsSep(a[2]) && IsSep(b[2])) return 3;
    // A shared root is one empty component, so common is still 0; components tells it from no
    // match at all.
    if (components == 1 && common == 0) return 1;
    return common;
}

u32 OsPathIsRelative(const wchar* path) {
    ED_ASSERT(path != nullptr, "OsPath", __LINE__);
    if (!path[0]) return 1;
    if (IsSep(path[0]) || path[1] == ':') return 0;
    return 1;
}

void OsPathGetSpan(const wchar* path, const wchar** nameStart, const wchar** end) {
    ED_ASSERT(path != nullptr, "OsPath", __LINE__);
    // Skipping the UNC prefix keeps a share from being taken for a file name: "\\srv\share" has an
    // empty name part.
    const wchar* p = path + UncLength(path);
    const wchar* start = p;
    for (; *p; p++)
        if (IsSep(*p) || *p == ':') start = p + 1;
    if (nameStart) *nameStart = start;
    if (end) *end = p;
}

const wchar* OsPathFindExtension(const wchar* path) {
    const wchar* start;
    const wchar* end;
    OsPathGetSpan(path, &start, &end);
    // Without a dot the result points at the terminator, so it reads as an empty extension.
    const wchar* dot = end;
    for (const wchar* p = start; p < end; p++)
        if (*p == '.') dot = p;
    return dot;
}

void OsPathGetFolder(wchar* out, const wchar* path) {
    const wchar* start;
    const wchar* end;
    OsPathGetSpan(path, &start, &end);
    // The folder is all that precedes the name part, so "C:x.txt" gives "C:".
    u32 n = (u32)(start - path);
    if (n >= OS_PATH_CHARS) n = OS_PATH_CHARS - 1;
    memcpy(out, path, n * sizeof(wchar));
    out[n] = 0;
}

u32 OsPathMakeRelative(wchar* out, u32 toFlags, const wchar* from, u32 fromFlags, const wchar* to,
                       u32 chars) {
    ED_ASSERT(out != nullptr && from != nullptr && to != nullptr, "OsPath", __LINE__);
    if (chars == 0) return 0;
    // Set first, so that each later return of 0 leaves out empty.
    out[0] = 0;
    wchar fromDir[OS_PATH_CHARS];
    wchar toDir[OS_PATH_CHARS];
    if (fromFlags & OS_PATH_IS_FOLDER)
        StrCopyW(fromDir, from, OS_PATH_CHARS);
    else
        OsPathGetFolder(fromDir, from);
    if (toFlags & OS_PATH_IS_FOLDER)
        StrCopyW(toDir, to, OS_PATH_CHARS);
    else
        OsPathGetFolder(toDir, to);
    // From "C:\a\b\x.txt" to "C:\a\c\y.txt" the folders share 4 characters. "\b\" is left of the
    // from-folder, which makes one "..", and "\c\y.txt" of the to path, giving "..\c\y.txt".
    u32 prefix = OsPathCommonPrefix(fromDir, toDir);
    if (prefix == 0) return 0;
    if (prefix > StrLenW(to)) prefix = StrLenW(to);

    wchar result[2 * OS_PATH_CHARS];
    u32 n = 0;
    // One ".." per component left in the from-folder.
    const wchar* p = fromDir + (prefix < StrLenW(fromDir) ? prefix : StrLenW(fromDir));
    u32 ups = 0;
    // Runs of separators are skipped before counting, so a trailing one adds no "..".
    while (*p) {
        while (IsSep(*p)) p++;
        if (!*p) break;
        ups++;
        while (*p && !IsSep(*p)) p++;
    }
    // With nothing to climb the result starts at ".", so a file in the same folder comes out as
    // ".\y".
    if (ups == 0) {
        result[n++] = '.';
    } else {
        for (u32 i = 0; i < ups && n + 3 < 2 * OS_PATH_CHARS; i++) {
            if (i) result[n++] = '\\';
            result[n++] = '.';
            result[n++] = '.';
        }
    }
    // Then the rest of the to-path.
    const wchar* rest = to + prefix;
    // A prefix of 3, such as "C:\", already took the separator, so one is put back before the
    // rest.
    if (*rest && !IsSep(*rest)) result[n++] = '\\';
    while (*rest && n + 1 < 2 * OS_PATH_CHARS) {
        result[n++] = IsSep(*rest) ? u'\\' : *rest;
        rest++;
    }
    result[n] = 0;
    // Text left in rest means the local buffer filled up; n + 1 counts the terminator. out is
    // written once the whole result is known to fit.
    if (*rest || n + 1 > chars) return 0;
    memcpy(out, result, (n + 1) * sizeof(wchar));
    return 1;
}

void OsPathShowA(char* out, const wchar* path, u32 outBytes) {
    if (!out || !outBytes) return;
    OsStrToAnsi(out, path, outBytes);
    // Replacing after the conversion works because Windows-1252 has one byte per character, so a
    // '\' byte is not part of another character.
    for (char* p = out; *p; p++)
        if (*p == '\\') *p = '/';
}

void OsPathShowW(wchar* out, const wchar* path, u32 outChars) {
    if (!out || !outChars) return;
    // A null path is swapped for empty text before the copy; the loop then runs on out, so path
    // stays unchanged.
    StrCopyW(out, path ? path : u"", outChars);
    for (wchar* p = out; *p; p++)
        if (*p == '\\') *p = '/';
}
