// The selected commit of the history views: picking one from the list clears the focused file
// and reads its files; a hash from the palette opens the History view and reads the commit
// itself; an answer for a commit that is no longer selected is dropped.
import { describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { ref } from 'vue'
import type { Commit, FileStatus } from '../records'

const shell = vi.hoisted(() => ({}) as Record<string, unknown>)
vi.mock('../shell/shellStore', async () => {
  const { ref: r, computed } = await import('vue')
  Object.assign(shell, {
    tab: r('branches'),
    changesView: r('workingTree'),
    selectedCommit: r<string | null>(null),
    focus: r<{ path: string; section: string } | null>({ path: 'a.txt', section: '/r' }),
    commitTarget: computed(() => '/r'),
    unfocus: vi.fn(() => { (shell.focus as { value: unknown }).value = null }),
  })
  return { shellStore: shell }
})
const backend = vi.hoisted(() => ({ slow: new Map<string, () => void>() }))
vi.mock('../api', () => ({
  api: {
    commitHistory: vi.fn(async (_root: string, revision: string) => [commit(revision)]),
    changedFilesInCommit: vi.fn(async (_root: string, hash: string) => {
      if (hash.startsWith('slow')) await new Promise<void>((resolve) => backend.slow.set(hash, resolve))
      return [file(`${hash}.txt`)]
    }),
  },
}))
vi.mock('../toast', () => ({ notifyError: vi.fn() }))

const { historySelection } = await import('./historySelection')
const { api } = await import('../api')

function commit(hash: string): Commit {
  return { hash, shortHash: hash.slice(0, 7), subject: `subject of ${hash}`, body: '', authorName: 'Ada', authorEmail: 'a@x', date: '', parentHashes: [] }
}
function file(path: string): FileStatus {
  return { path, originalPath: null, indexChange: 'modified', worktreeChange: 'unmodified', conflict: null } as unknown as FileStatus
}
const value = <T>(name: string) => (shell[name] as ReturnType<typeof ref<T>>).value

describe('history selection', () => {
  it('selects a listed commit, clears the focused file and reads its files', async () => {
    historySelection.select(commit('aaaa'))
    await flushPromises()
    expect(value('selectedCommit')).toBe('aaaa')
    expect(value('focus')).toBeNull()
    expect(api.commitHistory).not.toHaveBeenCalled()
    expect(historySelection.files.value.map((f) => f.path)).toEqual(['aaaa.txt'])
  })

  it('shows a commit known by its hash in the History view', async () => {
    historySelection.show('bbbb')
    await flushPromises()
    expect([value('tab'), value('changesView')]).toEqual(['changes', 'history'])
    expect(api.commitHistory).toHaveBeenCalledWith('/r', 'bbbb', 1, 0)
    expect(historySelection.commit.value?.subject).toBe('subject of bbbb')
    expect(historySelection.files.value.map((f) => f.path)).toEqual(['bbbb.txt'])
  })

  it('drops the files of a commit that is no longer selected', async () => {
    historySelection.select(commit('slow1'))
    await flushPromises()
    historySelection.select(commit('cccc'))
    await flushPromises()
    backend.slow.get('slow1')!()
    await flushPromises()
    expect(historySelection.files.value.map((f) => f.path)).toEqual(['cccc.txt'])
    historySelection.select(null)
    await flushPromises()
    expect([historySelection.commit.value, historySelection.files.value]).toEqual([null, []])
  })
})
