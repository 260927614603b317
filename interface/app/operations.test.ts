// The operation table is generated from the backend catalogue; this fails when the two drift.
import fs from 'node:fs'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
// @ts-expect-error plain script module without types
import { normalise, render } from '../tools/generate-operations.mjs'
import { commandTable } from './operations.generated'

const appDir = path.dirname(new URL(import.meta.url).pathname)
const catalogue = JSON.parse(fs.readFileSync(path.join(appDir, 'catalogue.json'), 'utf8'))

describe('generated operation table', () => {
  it('is exactly what the generator makes of the catalogue', () => {
    const current = fs.readFileSync(path.join(appDir, 'operations.generated.ts'), 'utf8')
    expect(current).toBe(render(catalogue))
  })

  it('agrees with the catalogue command by command', () => {
    const expected = normalise(catalogue).map((c: { name: string; args: { key: string }[]; wrapped: boolean }) => ({
      name: c.name, keys: c.args.map((a) => a.key), wrapped: c.wrapped,
    }))
    expect(commandTable).toEqual(expected)
  })

  it('has the ten commands that cannot fail as its plain ones', () => {
    expect(commandTable.filter((c) => !c.wrapped).map((c) => c.name).sort()).toEqual([
      'branch_name_preview', 'branch_prefixes', 'folder_name_for_url', 'installed_editors', 'installed_terminals',
      'menu_actions', 'open_in_editor', 'open_in_terminal', 'toggle_devtools', 'window_chrome',
    ])
  })
})
