// History edits: busy label around the command, the toast for each outcome, a refresh after
// every one, failures shown as errors.
import { describe, expect, it, vi } from 'vitest'

const toasts = vi.hoisted(() => ({ notify: vi.fn(), notifyError: vi.fn(), notifyWarning: vi.fn() }))
vi.mock('../toast', () => toasts)
vi.mock('../api', () => ({
  api: {
    squashCommits: vi.fn(async () => 'completed'),
    reorderCommit: vi.fn(async () => 'conflicted'),
    cherryPick: vi.fn(async () => { throw new Error('nothing to pick') }),
    revertCommit: vi.fn(async () => 'completed'),
    resetToCommit: vi.fn(async () => null),
  },
}))
const actions = await import('./historyActions')
const { api } = await import('../api')

function host() {
  const busy: (string | null)[] = []
  return { busy, setBusy: (label: string | null) => void busy.push(label), refresh: vi.fn() }
}

describe('history actions', () => {
  it('squashes oldest first and says how many', async () => {
    const h = host()
    await actions.squash('/r', ['a', 'b', 'c'], h)
    expect(api.squashCommits).toHaveBeenCalledWith('/r', ['a', 'b', 'c'])
    expect(h.busy).toEqual(['Squash', null])
    expect(toasts.notify).toHaveBeenLastCalledWith('Squashed 3 commits into one')
    expect(h.refresh).toHaveBeenCalledOnce()
  })

  it('warns when an edit stops for conflicts, and shows failures', async () => {
    const h = host()
    await actions.reorder('/r', 'a', true, h)
    expect(toasts.notifyWarning).toHaveBeenLastCalledWith('Reorder stopped for conflicts — resolve them and continue')
    await actions.cherryPick('/r', 'a', h)
    expect(toasts.notifyError).toHaveBeenCalledOnce()
    expect(h.busy).toEqual(['Reorder', null, 'Cherry-pick', null])
    expect(h.refresh).toHaveBeenCalledTimes(2)
  })

  it.each([
    ['hard', 'Reset — the changes since are gone'],
    ['soft', 'Reset — the changes since are staged'],
    ['mixed', 'Reset — the changes since are in your working copy'],
  ] as const)('resets %s', async (mode, text) => {
    const h = host()
    await actions.reset('/r', 'a', mode, h)
    expect(api.resetToCommit).toHaveBeenLastCalledWith('/r', 'a', mode)
    expect(toasts.notify).toHaveBeenLastCalledWith(text)
    expect(h.busy).toEqual(['Reset', null])
  })
})
