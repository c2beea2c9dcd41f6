// The host programs' checks: each counts as passed or failed, and a failure
// is printed with what was expected and what came back.
'use strict';
const counts = { passed: 0, failed: 0 };

function show(v) {
    return typeof v === 'number' ? `${v} (0x${(v >>> 0).toString(16)})` : JSON.stringify(v);
}

function check(what, expected, got) {
    if (expected === got) { counts.passed++; return; }
    counts.failed++;
    console.log(`FAIL ${what}: expected ${show(expected)}, got ${show(got)}`);
}

module.exports = { check, counts };
