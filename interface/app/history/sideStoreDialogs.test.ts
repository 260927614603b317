// The tags and reflog dialogs against a backend double: which tags the remote has, creating
// and pushing, deleting on both sides (the remote first), and the reflog's filter and Restore.
import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import type { ReflogEntry, Tag } from '../records'
import { timeoutsRun } from '../testing/timers'

const backend = vi.hoisted(() => ({
  tags: [] as Tag[],
  remote: ['v1'] as string[] | null,
  reflog: [] as ReflogEntry[],
  calls: [] as unknown[][],
}))
vi.mock('../api', () => ({
  api: {
    tags: vi.fn(async () => backend.tags),
    remoteTags: vi.fn(async () => {
      if (!backend.remote) throw new Error('unreachable')
      return backend.remote
    }),
    createTag: vi.fn(async (...args: unknown[]) => { backend.calls.push(['createTag', ...args]); return null }),
    pushTag: vi.fn(async (...args: unknown[]) => { backend.calls.push(['pushTag', ...args]); return null }),
    deleteTag: vi.fn(async (...args: unknown[]) => { backend.calls.push(['deleteTag', ...args]); return null }),
    deleteRemoteTag: vi.fn(async (...args: unknown[]) => { backend.calls.push(['deleteRemoteTag', ...args]); return null }),
    reflog: vi.fn(async () => backend.reflog),
  },
}))
vi.mock('../toast', () => ({ notifyError: vi.fn(), notify: vi.fn() }))

const { default: TagsDialog } = await import('./TagsDialog.vue')
const { default: ReflogDialog } = await import('./ReflogDialog.vue')

afterAll(timeoutsRun)

const tag = (name: string): Tag => ({ name, targetHash: 'a'.repeat(40), message: '', isAnnotated: false, date: '2024-05-01T10:00:00Z' })
const entry = (position: number, isLost: boolean): ReflogEntry => ({
  position, hash: `${position}`.repeat(40), shortHash: `${position}`.repeat(7), action: 'commit', detail: 'x',
  subject: `subject ${position}`, date: '2024-05-01T10:00:00Z', isLost,
})
const buttonIn = (root: Element, text: string) =>
  [...root.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement | undefined

beforeEach(() => {
  backend.tags = [tag('v1'), tag('v2')]
  backend.remote = ['v1']
  backend.calls = []
  document.body.innerHTML = ''
})

describe('TagsDialog', () => {
  const open = async (remote: string | null = null) => {
    const dialog = mount(TagsDialog, { props: { open: true, root: '/r', taggingRevision: null, remote }, attachTo: document.body })
    await flushPromises()
    return dialog
  }
  const row = (name: string) =>
    [...document.querySelectorAll('[data-testid="tag-row"]')].find((r) => r.textContent?.includes(name))!

  it('marks which tags the remote has and offers Push only for the others', async () => {
    const dialog = await open('upstream')
    expect(row('v1').textContent).toContain('on upstream')
    expect(buttonIn(row('v1'), 'Push')).toBeUndefined()
    expect(row('v2').textContent).toContain('local only')
    expect(buttonIn(row('v2'), 'Push')).toBeDefined()
    dialog.unmount()
  })

  it('deletes on both sides, the remote first', async () => {
    const dialog = await open()
    buttonIn(row('v1'), 'Delete')!.click()
    await flushPromises()
    buttonIn(row('v1'), 'Both')!.click()
    await flushPromises()
    expect(backend.calls).toEqual([['deleteRemoteTag', '/r', 'v1', 'origin'], ['deleteTag', '/r', 'v1']])
    expect(dialog.emitted('changed')).toEqual([['Deleted v1 here and on origin']])
    dialog.unmount()
  })

  it('creates and pushes when the remote answered, and only creates when it did not', async () => {
    const dialog = await open()
    const name = document.querySelector('input[aria-label="Tag name"]') as HTMLInputElement
    name.value = 'v1'
    name.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(buttonIn(document.body, 'Create & Push')!.disabled).toBe(true)
    name.value = ' v3 '
    name.dispatchEvent(new Event('input'))
    await flushPromises()
    buttonIn(document.body, 'Create & Push')!.click()
    await flushPromises()
    expect(backend.calls).toEqual([['createTag', '/r', 'v3', null, null], ['pushTag', '/r', 'v3', 'origin']])
    expect(dialog.emitted('changed')).toEqual([['Tagged v3 and pushed it to origin']])
    dialog.unmount()

    backend.remote = null
    backend.calls = []
    document.body.innerHTML = ''
    const offline = await open()
    expect(buttonIn(row('v1'), 'Push')).toBeDefined()
    expect(buttonIn(document.body, 'Create & Push')).toBeUndefined()
    expect(buttonIn(document.body, 'Create')).toBeDefined()
    offline.unmount()
  })
})

describe('ReflogDialog', () => {
  it('offers Restore on every entry but the newest, and filters the lost ones', async () => {
    backend.reflog = [entry(0, false), entry(1, true), entry(2, false)]
    const dialog = mount(ReflogDialog, { props: { open: true, root: '/r' }, attachTo: document.body })
    await flushPromises()
    const rows = [...document.querySelectorAll('[data-testid="reflog-row"]')]
    expect(rows.map((r) => !!buttonIn(r, 'Restore'))).toEqual([false, true, true])
    expect(rows[1].textContent).toContain('only here')
    buttonIn(rows[2], 'Restore')!.click()
    await flushPromises()
    expect(dialog.emitted('restore')).toEqual([['2'.repeat(40)]])
    expect(dialog.emitted('update:open')).toEqual([[false]])
    dialog.unmount()
  })

  it('says so when nothing is unreachable', async () => {
    backend.reflog = [entry(0, false), entry(1, false)]
    const dialog = mount(ReflogDialog, { props: { open: true, root: '/r' }, attachTo: document.body })
    await flushPromises()
    const box = document.querySelector('input[type="checkbox"]') as HTMLInputElement
    box.click()
    await flushPromises()
    expect(document.body.textContent).toContain('Nothing here is unreachable — every commit in this list is still in a branch.')
    dialog.unmount()
  })
})
