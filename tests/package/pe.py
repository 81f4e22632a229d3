#!/usr/bin/env python3
"""pe.py EXE MAIN_ICON VERSION EPOCH: Pocklewit.exe as Windows reads it.

Its header (terminal-server aware, stamped with the changelog's time), its application
manifest (asInvoker, Vista to 11, Common Controls 6, per-monitor DPI-aware), its icon group (the
16-colour 32 x 32 image of MAIN_ICON first, then 32-bit images at 16, 24, 32, 48 and 256)
and its version resource (every usual field, the texts agreeing with the numbers and with
VERSION). Exits 77 (skipped) where the executable has not been built."""

import os
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


class PE:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from('<I', data, 0x3C)[0]
        assert data[pe:pe + 4] == b'PE\0\0', 'not a PE file'
        (self.machine, sections, self.timestamp, _, _, optional_size,
         self.characteristics) = struct.unpack_from('<HHIIIHH', data, pe + 4)
        opt = pe + 24
        magic = struct.unpack_from('<H', data, opt)[0]
        assert magic == 0x10B, 'not a 32-bit executable'
        self.dll_characteristics = struct.unpack_from('<H', data, opt + 70)[0]
        rva, _ = struct.unpack_from('<II', data, opt + 96 + 2 * 8)  # the resource directory
        self.sections = []
        at = opt + optional_size
        for i in range(sections):
            name, vsize, vaddr, rsize, raw = struct.unpack_from('<8sIIII', data, at + 40 * i)
            self.sections.append((vaddr, max(vsize, rsize), raw))
        self.rsrc = self.offset(rva)

    def offset(self, rva):
        for vaddr, size, raw in self.sections:
            if vaddr <= rva < vaddr + size:
                return raw + rva - vaddr
        raise ValueError('address %#x is in no section' % rva)

    def directory(self, at):
        """The entries of a resource directory: {id or name: (is a directory, offset)}."""
        named, ids = struct.unpack_from('<HH', self.data, self.rsrc + at + 12)
        entries = {}
        for i in range(named + ids):
            key, value = struct.unpack_from('<II', self.data, self.rsrc + at + 16 + 8 * i)
            if key & 0x80000000:
                p = self.rsrc + (key & 0x7FFFFFFF)
                n = struct.unpack_from('<H', self.data, p)[0]
                key = self.data[p + 2:p + 2 + 2 * n].decode('utf-16-le')
            entries[key] = (bool(value & 0x80000000), value & 0x7FFFFFFF)
        return entries

    def resource(self, kind, name):
        """The bytes of resource `name` of type `kind` (its first language), or None."""
        types = self.directory(0)
        if kind not in types:
            return None
        names = self.directory(types[kind][1])
        if name not in names:
            return None
        languages = self.directory(names[name][1])
        _, entry = next(iter(languages.values()))
        rva, size = struct.unpack_from('<II', self.data, self.rsrc + entry)
        at = self.offset(rva)
        return self.data[at:at + size]


def version_block(data, at=0):
    """One node of a version resource: (key, value bytes, children), and where it ends."""
    length, value_length, kind = struct.unpack_from('<HHH', data, at)
    end = at + length
    p = at + 6
    key_end = data.index(b'\0\0', p)
    while (key_end - p) % 2:
        key_end = data.index(b'\0\0', key_end + 1)
    key = data[p:key_end].decode('utf-16-le')
    p = (key_end + 2 + 3) & ~3
    size = value_length * 2 if kind == 1 else value_length
    value = data[p:p + size]
    p = (p + size + 3) & ~3
    children = []
    while p < end:
        child, p = version_block(data, p)
        children.append(child)
        p = (p + 3) & ~3
    return (key, value, children), end


def numbers(text):
    parts = [int(x) for x in text.split('.')]
    return tuple(parts + [0] * (4 - len(parts)))


def main():
    exe, main_icon, version, epoch = sys.argv[1:5]
    if not os.path.exists(exe):
        print('Skipped: %s is not built (make windows)' % exe)
        return 77
    pe = PE(open(exe, 'rb').read())

    check(pe.machine == 0x14C, 'an i386 executable')
    check(pe.dll_characteristics & 0x8000, 'IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE set')
    check(pe.timestamp == int(epoch),
          'TimeDateStamp %d is the changelog\'s time %s' % (pe.timestamp, epoch))

    # The manifest.
    manifest = pe.resource(RT_MANIFEST, 1)
    if check(manifest is not None, 'an RT_MANIFEST resource 1'):
        root = ET.fromstring(manifest)
        ns = {'v1': 'urn:schemas-microsoft-com:asm.v1', 'v3': 'urn:schemas-microsoft-com:asm.v3',
              'c': 'urn:schemas-microsoft-com:compatibility.v1',
              'w': 'http://schemas.microsoft.com/SMI/2005/WindowsSettings',
              'w16': 'http://schemas.microsoft.com/SMI/2016/WindowsSettings'}
        level = root.find('.//v3:requestedExecutionLevel', ns)
        check(level is not None and level.get('level') == 'asInvoker'
              and level.get('uiAccess') == 'false', 'requestedExecutionLevel asInvoker')
        systems = {e.get('Id') for e in root.findall('.//c:supportedOS', ns)}
        check(systems == {'{e2011457-1546-43c5-a5fe-008deee3d3f0}',  # Vista
                          '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}',  # 7
                          '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}',  # 8
                          '{1f676c76-80e1-4239-95bb-83d0f6d0da78}',  # 8.1
                          '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'},  # 10 and 11
              'supportedOS Vista to 11, not %s' % sorted(systems))
        controls = [e for e in root.findall('.//v1:dependentAssembly/v1:assemblyIdentity', ns)
                    if e.get('name') == 'Microsoft.Windows.Common-Controls']
        check(controls and controls[0].get('version') == '6.0.0.0'
              and controls[0].get('publicKeyToken') == '6595b64144ccf1df', 'Common Controls 6')
        dpi = root.find('.//w:dpiAware', ns)
        check(dpi is not None and dpi.text.strip() == 'true/pm', 'dpiAware true/pm')
        awareness = root.find('.//w16:dpiAwareness', ns)
        check(awareness is not None and awareness.text.replace(' ', '') == 'PerMonitorV2,PerMonitor',
              'dpiAwareness PerMonitorV2, PerMonitor')
        identity = root.find('v1:assemblyIdentity', ns)
        check(identity is not None and numbers(identity.get('version')) == numbers(version),
              'the manifest\'s version is %s' % version)

    # The icon group and its images.
    group = pe.resource(RT_GROUP_ICON, 'MAINICON')
    if check(group is not None, 'an RT_GROUP_ICON MAINICON'):
        _, kind, count = struct.unpack_from('<HHH', group, 0)
        entries = [struct.unpack_from('<BBBBHHIH', group, 6 + 14 * i) for i in range(count)]
        seen = []
        for w, h, colours, _, _, bits, size, ident in entries:
            image = pe.resource(RT_ICON, ident)
            if not check(image is not None and len(image) == size, 'icon image %d' % ident):
                continue
            px = w or 256
            if image.startswith(b'\x89PNG'):
                iw, ih, depth, ctype = struct.unpack_from('>IIBB', image, 16)
                check((iw, ih, depth, ctype) == (px, px, 8, 6),
                      'the %d px PNG is %d x %d RGBA' % (px, iw, ih))
                seen.append((px, 32))
            else:
                _, iw, ih, _, ibits = struct.unpack_from('<IiiHH', image, 0)
                check((iw, ih, ibits) == (px, 2 * px, bits),
                      'the %d px image\'s header agrees with its entry' % px)
                seen.append((px, ibits))
        check(seen[:1] == [(32, 4)] and entries[0][2] == 16,
              'the 32 x 32 16-colour image first, not %s' % seen[:1])
        check(sorted(seen[1:]) == [(16, 32), (24, 32), (32, 32), (48, 32), (256, 32)],
              '32-bit images at 16, 24, 32, 48, 256, not %s' % seen[1:])
        ico = open(main_icon, 'rb').read()
        _, _, _, _, _, _, size, at = struct.unpack_from('<BBBBHHII', ico, 6)
        check(entries and pe.resource(RT_ICON, entries[0][7]) == ico[at:at + size],
              'the first image is %s\'s' % main_icon)

    # The version resource.
    data = pe.resource(RT_VERSION, 1)
    if check(data is not None, 'an RT_VERSION resource'):
        (key, fixed, children), _ = version_block(data)
        check(key == 'VS_VERSION_INFO', 'VS_VERSION_INFO')
        sig, _, fms, fls, pms, pls, _, flags, os_, ftype = struct.unpack_from('<10I', fixed)
        check(sig == 0xFEEF04BD, 'VS_FIXEDFILEINFO')
        file_numbers = (fms >> 16, fms & 0xFFFF, fls >> 16, fls & 0xFFFF)
        product_numbers = (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF)
        check(ftype == 1 and flags == 0, 'an application, no debug or pre-release flags')
        strings = {}
        for child in children:
            if child[0] == 'StringFileInfo':
                for table in child[2]:
                    for k, v, _ in table[2]:
                        strings[k] = v.decode('utf-16-le').rstrip('\0')
        for field in ('CompanyName', 'FileDescription', 'FileVersion', 'InternalName',
                      'LegalCopyright', 'OriginalFilename', 'ProductName', 'ProductVersion'):
            check(strings.get(field), 'the version resource has %s' % field)
        check(strings.get('OriginalFilename') == 'Pocklewit.exe', 'OriginalFilename')
        check(strings.get('ProductVersion') == version,
              'ProductVersion %r is %s' % (strings.get('ProductVersion'), version))
        check(numbers(strings.get('FileVersion', '0')) == file_numbers,
              'FileVersion %r agrees with %s' % (strings.get('FileVersion'), file_numbers))
        check(numbers(version) == product_numbers == file_numbers,
              'the numbers %s and %s are %s' % (file_numbers, product_numbers, version))

    for f in failures:
        print('FAILED: ' + f)
    if not failures:
        print('%s: manifest, icon group, version resource and flags as they should be' % exe)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
