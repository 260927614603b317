import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'

const calls: [string, Record<string, unknown>][] = []
let files: Record<string, string> = {}
let refuse: string | null = null
vi.mock('../../framework/core', () => ({
  invoke: async (command: string, args: Record<string, unknown>) => {
    calls.push([command, args])
    const file = `${args.root}/${args.path}`
    if (refuse && args.path === refuse) throw new Error(`${refuse} is not a path inside this repository`)
    if (command === 'published_worktree_hook') return files[file] ?? null
    if (command === 'publish_worktree_hook') { files[file] = String(args.script); return file }
    if (command === 'delete_worktree_hook') { delete files[file]; return null }
    throw new Error(`unexpected ${command}`)
  },
}))
const toast = vi.hoisted(() => ({ notify: vi.fn(), notifyError: vi.fn() }))
vi.mock('../toast', () => toast)

const { default: WorktreeHookEditor } = await import('./WorktreeHookEditor.vue')
const { settingsFor, updateSettings } = await import('../stores/repositorySettings')

let mounted: VueWrapper | null = null
beforeEach(() => {
  calls.length = 0
  files = {}
  refuse = null
  localStorage.clear()
  toast.notify.mockReset()
  toast.notifyError.mockReset()
})
afterEach(() => {
  mounted?.unmount()
  mounted = null
  document.body.innerHTML = ''
})

const written = () => calls.filter(([name]) => name === 'publish_worktree_hook').map(([, a]) => [a.path, a.script])

async function editor(root = '/r'): Promise<VueWrapper> {
  mounted = mount(WorktreeHookEditor, { props: { root }, attachTo: document.body })
  await flushPromises()
  return mounted
}
async function type(wrapper: VueWrapper, index: number, text: string): Promise<void> {
  await wrapper.findAll('textarea')[index].setValue(text)
}

describe('WorktreeHookEditor', () => {
  it('saves stored scripts, publishes the written ones to their default places, and saves into the files after', async () => {
    const wrapper = await editor()
    expect(wrapper.text()).toContain('kept in Velmor')
    expect(wrapper.get('[data-testid="hook-save"]').attributes('disabled')).toBeDefined()
    await type(wrapper, 0, 'npm ci')
    await wrapper.get('[data-testid="hook-save"]').trigger('click')
    await flushPromises()
    expect(settingsFor('/r').worktreeCreateScript).toBe('npm ci')
    expect(written()).toEqual([])

    await type(wrapper, 4, 'echo bye')
    await wrapper.get('[data-testid="hook-publish"]').trigger('click')
    await flushPromises()
    expect(written()).toEqual([['.velmor/hooks/post-worktree-create', 'npm ci'], ['.velmor/hooks/pre-worktree-remove', 'echo bye']])
    expect(toast.notify).toHaveBeenLastCalledWith('Published 2 hooks — commit and every clone gets them')
    expect(settingsFor('/r')).toMatchObject({ worktreeHookPath: '.velmor/hooks/post-worktree-create', worktreeRemoveHookPath: '.velmor/hooks/pre-worktree-remove', worktreeMoveHookPath: '' })
    expect(wrapper.text()).toContain('kept in this repository')
    expect(wrapper.text()).toContain('from .velmor/hooks/post-worktree-create')

    calls.length = 0
    await type(wrapper, 0, 'npm ci && make')
    await wrapper.get('[data-testid="hook-save"]').trigger('click')
    await flushPromises()
    expect(written()).toEqual([['.velmor/hooks/post-worktree-create', 'npm ci && make']])
    expect(settingsFor('/r').worktreeCreateScript).toBe('npm ci')
  })

  it('reads the published file, says when it is missing, and publishes nothing when every script is blank', async () => {
    updateSettings('/r', { worktreeHookPath: 'hooks/create', worktreeCreateScript: 'stored', worktreeRemoveHookPath: 'hooks/gone', worktreeRemoveScript: 'kept' })
    files['/r/hooks/create'] = 'from the file'
    const wrapper = await editor()
    const texts = wrapper.findAll('textarea').map((area) => (area.element as HTMLTextAreaElement).value)
    expect(texts).toEqual(['from the file', '', '', '', 'kept'])
    expect(wrapper.text()).toContain("hooks/gone is missing — Velmor's copy is what runs")

    mounted?.unmount()
    localStorage.clear()
    calls.length = 0
    const empty = await editor('/blank')
    await type(empty, 1, '   ')
    await empty.get('[data-testid="hook-publish"]').trigger('click')
    await flushPromises()
    expect(written()).toEqual([])
    expect(toast.notify).toHaveBeenLastCalledWith('Nothing to publish yet — write a script first')
  })

  it('stops publishing at a refused file and writes no path settings', async () => {
    refuse = '.velmor/hooks/pre-worktree-remove'
    const wrapper = await editor('/refusing')
    await type(wrapper, 0, 'a')
    await type(wrapper, 4, 'b')
    await wrapper.get('[data-testid="hook-publish"]').trigger('click')
    await flushPromises()
    expect(toast.notifyError).toHaveBeenCalled()
    expect(files['/refusing/.velmor/hooks/post-worktree-create']).toBe('a')
    expect(settingsFor('/refusing').worktreeHookPath).toBe('')
  })
})
