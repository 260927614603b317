// The declarations of the backend are generated from its typed description; these fail when
// the checked-in files drift from it, when the generator would let a number lose digits, or
// when a backend rename would slip past the type check.
import fs from 'node:fs'
import path from 'node:path'
import ts from 'typescript'
import { describe, expect, it } from 'vitest'
// @ts-expect-error plain script module without types
import { commandEntries, render, tsType } from '../tools/generate-types.mjs'
import { commandTable } from './operations.generated'

const appDir = path.dirname(new URL(import.meta.url).pathname)
const description = JSON.parse(fs.readFileSync(path.join(appDir, 'description.json'), 'utf8'))

describe('generated declarations', () => {
  it('are exactly what the generator makes of the description', () => {
    const files = render(description)
    expect(fs.readFileSync(path.join(appDir, 'types.generated.ts'), 'utf8')).toBe(files.types)
    expect(fs.readFileSync(path.join(appDir, 'operations.generated.ts'), 'utf8')).toBe(files.operations)
  })

  it('give the call layer every command with its wire keys', () => {
    expect(commandTable).toEqual(commandEntries(description))
    expect(commandTable).toHaveLength(149)
    expect(commandTable.find((c) => c.name === 'commit')?.keys).toEqual(['root', 'message', 'coAuthors'])
  })

  it('have the ten commands that cannot fail as their plain ones', () => {
    expect(commandTable.filter((c) => !c.wrapped).map((c) => c.name).sort()).toEqual([
      'branch_name_preview', 'branch_prefixes', 'folder_name_for_url', 'installed_editors', 'installed_terminals',
      'menu_actions', 'open_in_editor', 'open_in_terminal', 'toggle_devtools', 'window_chrome',
    ])
  })
})

describe('the generator', () => {
  const wide = { kind: 'integer', signed: false, bits: 64 }
  const record = (numbersChecked: boolean) => ({
    name: 'Sample', module: 'm', documentation: '', generics: [], shape: 'record',
    attributes: { renameAll: null, tag: null, numbersChecked },
    fields: [{ name: 'size', key: 'size', documentation: '', type: wide, flatten: false, optional: false, skipIfAbsent: false }],
  })

  it('refuses an integer wider than a double holds exactly, outside a checked type', () => {
    expect(() => tsType(wide, 'somewhere')).toThrow(/2\^53/)
    expect(() => render({ commands: [], types: [record(false)] })).toThrow(/Sample\.size/)
    const command = { name: 'count', asynchronous: true, documentation: '', deprecation: null,
      arguments: [{ name: 'limit', key: 'limit', type: wide }], result: { kind: 'unit' } }
    expect(() => render({ commands: [command], types: [] })).toThrow(/count\(limit\)/)
  })

  it('reads wide integers as numbers where the type records that they stay small', () => {
    expect(render({ commands: [], types: [record(true)] }).types).toContain('size: number')
    expect(tsType({ kind: 'integer', signed: false, bits: 32 }, 'x')).toBe('number')
  })

  it('writes tags, flattening and skipped fields as the backend encodes them', () => {
    const { types } = render(description)
    expect(types).toContain("export interface BranchListing extends BranchOverviewRow {")
    expect(types).toContain('  leftSegments?: TextSegment[]')
    expect(types).toContain("  | { kind: 'tookInRemoteWorkFirst'; value: number }")
    expect(types).toContain("  | { kind: 'failed'; status: number }")
    expect(types).toContain("export type MergeMethod = 'merge' | 'squash' | 'rebase'")
    expect(types).toContain('  secs_since_epoch: number')
  })
})

// A program over the interface's TypeScript files with the generated types swapped for another
// text; answers its diagnostics. The .vue files are vue-tsc's, which scripts/test-interface runs.
function diagnosticsWith(typesText: string, oldProgram?: ts.Program) {
  const root = path.join(appDir, '..')
  const config = ts.getParsedCommandLineOfConfigFile(path.join(root, 'tsconfig.json'), {}, {
    ...ts.sys, onUnRecoverableConfigFileDiagnostic: () => {},
  })!
  const files = config.fileNames.filter((f) => f.endsWith('.ts') && f.startsWith(appDir))
  const host = ts.createCompilerHost(config.options)
  const generated = path.join(appDir, 'types.generated.ts')
  const readFile = host.readFile.bind(host)
  host.readFile = (file) => (path.resolve(file) === generated ? typesText : readFile(file))
  const getSourceFile = host.getSourceFile.bind(host)
  host.getSourceFile = (file, language, onError, fresh) =>
    path.resolve(file) === generated
      ? ts.createSourceFile(file, typesText, language)
      : getSourceFile(file, language, onError, fresh)
  const program = ts.createProgram({ rootNames: files, options: config.options, host, oldProgram })
  return { program, diagnostics: ts.getPreEmitDiagnostics(program) }
}

describe('a backend rename', () => {
  it('fails the type check of the screens that read the field', () => {
    const baseline = diagnosticsWith(render(description).types)
    const copy = structuredClone(description)
    const status = copy.types.find((t: { name: string }) => t.name === 'FileStatus')
    const field = status.fields.find((f: { name: string }) => f.name === 'index_change')
    field.name = 'staged_change'
    field.key = 'stagedChange'
    const renamed = diagnosticsWith(render(copy).types, baseline.program)
    const texts = renamed.diagnostics.map((d) => ts.flattenDiagnosticMessageText(d.messageText, '\n'))
    expect(renamed.diagnostics.length).toBeGreaterThan(baseline.diagnostics.length)
    expect(texts.some((t) => t.includes('indexChange'))).toBe(true)
  }, 600_000) // two type checks of every file: minutes on a loaded machine
})
