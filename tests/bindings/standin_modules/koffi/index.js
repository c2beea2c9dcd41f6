'use strict';
// Stand-in for koffi, for reading declarations natively: it records every
// library opened, every function declared (convention, name, result and
// parameter types as given) and every struct, and each declared function is a
// recording stand-in whose result the test sets (`result`). A Buffer it gets
// for a text going in ('const uint8_t *') is noted as its text, any other is
// taken for a text buffer: it notes the text in it and writes `textOut`.
// kernel32.dll is a library of its own here: the code page conversions of a
// process whose ANSI code page is UTF-8's.
const loaded = [];

function type(kind, fields) {
    return Object.assign({ standIn: kind }, fields);
}

function declare(library, convention, name, result, parameters) {
    const fn = function (...args) {
        fn.received = args.map((arg, i) => {
            if (!Buffer.isBuffer(arg)) return { value: arg };
            const end = arg.indexOf(0);
            const incoming = arg.toString('utf8', 0, end < 0 ? arg.length : end);
            if (parameters[i] === 'const uint8_t *') return { value: incoming, bytes: arg };
            Buffer.from(exports.textOut + '\0', 'utf8').copy(arg);
            return { buffer: incoming, size: arg.length };
        });
        return result === 'void' ? undefined : fn.result;
    };
    Object.assign(fn, { convention, declaredName: name, declaredResult: result, parameters, result: 0, received: null });
    library.functions.push(fn);
    return fn;
}

// GetACP, WideCharToMultiByte and MultiByteToWideChar for code page 65001.
function kernel32() {
    const copied = (bytes, out, size) => {
        if (out === null) return bytes.length;
        if (bytes.length > size) return 0;
        bytes.copy(out);
        return bytes.length;
    };
    const functions = {
        GetACP: () => 65001,
        WideCharToMultiByte: (codePage, flags, wide, length, out, size) =>
            codePage !== 65001 ? 0 : copied(Buffer.from(wide.toString('utf16le', 0, 2 * length), 'utf8'), out, size),
        MultiByteToWideChar: (codePage, flags, bytes, count, out, size) =>
            codePage !== 65001 ? 0 : copied(Buffer.from(Buffer.from(bytes).toString('utf8', 0, count), 'utf16le'), out, 2 * size) / 2,
    };
    return { path: 'kernel32.dll', func: (...args) => functions[args.length === 4 ? args[1] : args[0]] };
}

exports.textOut = 'out';
exports.loaded = loaded;
exports.load = (path) => {
    if (/^kernel32(\.dll)?$/i.test(path)) return kernel32();
    const library = {
        path,
        functions: [],
        func(...args) {
            if (args.length === 4) return declare(library, args[0], args[1], args[2], args[3]);
            if (args.length === 3) return declare(library, '__cdecl', args[0], args[1], args[2]);
            throw new Error(`koffi stand-in: func(${args.map(String).join(', ')}) is a form it does not read`);
        },
    };
    loaded.push(library);
    return library;
};
exports.struct = (name, fields) => type('struct', { name, fields });
exports.pack = (name, fields) => type('pack', { name, fields });
exports.pointer = (ref) => type('pointer', { ref });
exports.out = (ref) => type('out', { ref });
exports.inout = (ref) => type('inout', { ref });
