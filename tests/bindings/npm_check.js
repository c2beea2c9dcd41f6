'use strict';
// Checks the npm package as npm installed it into a project (with the koffi
// stand-in beside it): its files (the declarations as bindings/node holds
// them, the adapter's builds in a folder per architecture, nothing else), its
// package.json (koffi a dependency, no os or cpu fields, so that it installs
// anywhere), and which file load() would open without a path, with
// process.platform and process.arch stood in for each process a host may run.
//   node npm_check.js <installed package folder> <kevrad2c.js of the source tree> <version>
const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const [packageDir, source, version] = process.argv.slice(2).map((a, i) => (i < 2 ? path.resolve(a) : a));
const I386 = 0x14c, AMD64 = 0x8664;
// The build each architecture's folder carries, with the machine of each file (the helper is always 32-bit).
const BUILDS = {
    'win32-ia32': { 'kevrad2c.dll': I386 },
    'win32-x64': { 'kevrad2c.dll': AMD64, 'kevrad2c-helper32.exe': I386 },
};
const faults = [];
const show = (v) => JSON.stringify(v, (_, x) => (x instanceof Error ? `Error: ${x.message}` : x));
function expect(what, expected, got) {
    if (show(expected) !== show(got)) faults.push(`${what}: expected ${show(expected)}, got ${show(got)}`);
}

function peMachine(file) {
    const data = fs.readFileSync(file);
    if (data.toString('latin1', 0, 2) !== 'MZ') return null;
    const at = data.readUInt32LE(0x3c);
    return data.toString('latin1', at, at + 4) === 'PE\0\0' ? data.readUInt16LE(at + 4) : null;
}

function filesUnder(dir, prefix = '') {
    return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
        e.isDirectory() ? filesUnder(path.join(dir, e.name), `${prefix}${e.name}/`) : [`${prefix}${e.name}`]);
}

// The files and package.json.
const builds = Object.entries(BUILDS).flatMap(([folder, files]) => Object.keys(files).map((f) => `${folder}/${f}`));
expect('installed files', ['LICENSE', 'README.md', 'kevrad2c.d.ts', 'kevrad2c.js', 'kevrad2c-web.d.ts', 'kevrad2c-web.js',
                           'package.json', ...builds].sort(),
       filesUnder(packageDir).sort());
// The README that npm shows: the package's own, for this version, with the install command for each case.
const readme = fs.existsSync(path.join(packageDir, 'README.md')) ? fs.readFileSync(path.join(packageDir, 'README.md'), 'utf8') : '';
expect('README: title, install on Windows, install for Windows x64 elsewhere, without install scripts, no template left',
       [true, true, true, true, false],
       [readme.startsWith('# kevrad2c for Node.js\n'), readme.includes(`npm install ./kevrad2c-${version}.tgz`),
        readme.includes(`npm install --os=win32 --cpu=x64 ./kevrad2c-${version}.tgz`), readme.includes('--ignore-scripts'),
        readme.includes('@')]);
// The browser module, its own entry point 'kevrad2c/web', as bindings/web holds it.
const projectRequire = createRequire(path.join(packageDir, '..', '..', 'package.json'));
expect("'kevrad2c/web' is the installed kevrad2c-web.js", path.join(packageDir, 'kevrad2c-web.js'),
       (() => { try { return projectRequire.resolve('kevrad2c/web'); } catch (e) { return e; } })());
expect('kevrad2c-web.js is bindings/web/kevrad2c-web.js', true,
       fs.readFileSync(path.join(packageDir, 'kevrad2c-web.js'))
           .equals(fs.readFileSync(path.join(path.dirname(source), '..', 'web', 'kevrad2c-web.js'))));
expect('kevrad2c.js is bindings/node/kevrad2c.js', true,
       fs.readFileSync(path.join(packageDir, 'kevrad2c.js')).equals(fs.readFileSync(source)));
for (const [folder, files] of Object.entries(BUILDS))
    for (const [file, machine] of Object.entries(files))
        expect(`machine of ${folder}/${file}`, machine, peMachine(path.join(packageDir, folder, file)));
const manifest = JSON.parse(fs.readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
expect('package.json name, version, main, types, koffi dependency, os, cpu',
       ['kevrad2c', version, 'kevrad2c.js', 'kevrad2c.d.ts', true, undefined, undefined],
       [manifest.name, manifest.version, manifest.main, manifest.types, !!(manifest.dependencies || {}).koffi,
        manifest.os, manifest.cpu]);

// What load() without a path opens on each platform: a path, or the error's message.
const realPlatform = process.platform, realArch = process.arch;
function opened(module, platform, arch) {
    Object.defineProperty(process, 'platform', { value: platform });
    Object.defineProperty(process, 'arch', { value: arch });
    try {
        return module.defaultPath();
    } catch (e) {
        return e;
    } finally {
        Object.defineProperty(process, 'platform', { value: realPlatform });
        Object.defineProperty(process, 'arch', { value: realArch });
    }
}
const PROCESSES = [['win32', 'ia32'], ['win32', 'x64'], ['win32', 'arm64'], ['linux', 'x64'], ['darwin', 'arm64']];
const kevrad2c = require(packageDir);
for (const [platform, arch] of PROCESSES) {
    const key = `${platform}-${arch}`;
    const got = opened(kevrad2c, platform, arch);
    if (key in BUILDS) {
        expect(`load() on ${key}`, path.join(packageDir, key, 'kevrad2c.dll'), got);
        continue;
    }
    // Any other process: an error naming it and each platform served.
    const message = got instanceof Error ? got.message : '';
    for (const word of [key, ...Object.keys(BUILDS)])
        if (!message.includes(word)) faults.push(`load() on ${key}: ${JSON.stringify(String(got))} does not name ${word}`);
}
// Here (Linux), the real platform check refuses before koffi opens anything.
const koffi = createRequire(require.resolve(packageDir))('koffi');
const before = koffi.loaded.length;
let refused = false;
try {
    kevrad2c.load();
} catch (e) {
    refused = true;
}
expect('load() without a path on this machine: refused, nothing opened', [true, 0], [refused, koffi.loaded.length - before]);
// The same file outside a package keeps the plain name.
const plain = require(source);
for (const [platform, arch] of PROCESSES)
    expect(`outside a package, load() on ${platform}-${arch}`, 'kevrad2c.dll', opened(plain, platform, arch));

for (const fault of faults) console.log(`FAIL: ${fault}`);
console.log(`npm package kevrad2c ${version}: ` + (faults.length ? 'faults above'
    : `files, package.json and load()'s choice of file are right (${builds.join(', ')})`));
process.exitCode = faults.length ? 1 : 0;
