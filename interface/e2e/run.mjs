// A small runner for the browser tests: transpiles e2e/*.ts with TypeScript, imports every
// *.e2e.ts (or, with --bench, every *.bench.ts) and runs the tests they register one after
// another against one served backend and one Chromium. Last line: "N passed, N failed".
//   node e2e/run.mjs [--bench] [name-filter]
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { pathToFileURL, fileURLToPath } from 'node:url'
import ts from 'typescript'

const here = path.dirname(fileURLToPath(import.meta.url))
const out = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-js-'))
fs.symlinkSync(path.join(here, '..', 'node_modules'), path.join(out, 'node_modules'))

for (const name of fs.readdirSync(here).filter((f) => f.endsWith('.ts'))) {
  const source = fs.readFileSync(path.join(here, name), 'utf8')
  const js = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  }).outputText.replace(/from '(\.\/[^']+?)(\.ts)?'/g, "from '$1.mjs'")
  fs.writeFileSync(path.join(out, name.replace(/\.ts$/, '.mjs')), js)
}

const bench = process.argv.includes('--bench')
const filter = process.argv.slice(2).find((a) => !a.startsWith('--')) ?? ''
const harness = await import(pathToFileURL(path.join(out, 'harness.mjs')).href)
const files = fs.readdirSync(out).filter((f) => f.endsWith(bench ? '.bench.mjs' : '.e2e.mjs')).sort()
for (const file of files) await import(pathToFileURL(path.join(out, file)).href)
const { passed, failed } = await harness.runAll(filter)
fs.rmSync(out, { recursive: true, force: true })
console.log(`${passed} passed, ${failed} failed`)
process.exit(failed === 0 ? 0 : 1)
