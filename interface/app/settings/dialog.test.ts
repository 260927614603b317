import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { byText, type } from '../testing/dom'

const backend = await vi.hoisted(async () => (await import('../testing/backend')).fakeBackend({ strict: true }))
vi.mock('../../framework/core', () => backend.core)
vi.mock('../toast', () => ({ notify: vi.fn(), notifyError: vi.fn() }))

const { default: SettingsDialog } = await import('./SettingsDialog.vue')
const { shortcutStore } = await import('../shortcuts/store')
const toast = await import('../toast')

const menu = [
  { id: 'fetch', label: 'Fetch', menu: 'Repository', bindable: true, shortcut: null as string | null },
  { id: 'refresh', label: 'Refresh', menu: 'Repository', bindable: true, shortcut: 'CmdOrCtrl+R' as string | null },
  { id: 'about', label: 'About Velmor', menu: 'Velmor', bindable: false, shortcut: null as string | null },
]

let mounted: VueWrapper | null = null
beforeEach(() => {
  backend.calls.length = 0
  localStorage.clear()
  vi.mocked(toast.notify).mockClear()
  backend.answers = {
    git_identity: () => ({ name: 'Ada', email: 'ada@example.com', isLocal: false }),
    set_git_identity: (a) => ({ name: a.name, email: a.email, isLocal: false }),
    installed_editors: () => [],
    installed_terminals: () => [],
    monospace_fonts: () => ['DejaVu Sans Mono'],
    set_menu_shortcuts: (a) => {
      const bound = a.bound as { id: string; shortcut: string | null }[]
      return menu.map((m) => {
        const own = bound.find((b) => b.id === m.id)
        return own ? { ...m, shortcut: own.shortcut } : m
      })
    },
  }
  shortcutStore.actions.value = menu
  shortcutStore.bound.value = {}
})
afterEach(() => {
  mounted?.unmount()
  mounted = null
  document.body.innerHTML = ''
})

async function openAt(group: 'identity' | 'shortcuts'): Promise<void> {
  mounted = mount(SettingsDialog, { props: { open: true, root: '', scope: 'user', group }, attachTo: document.body })
  await flushPromises()
}

const press = (init: KeyboardEventInit) => window.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, ...init }))

describe('SettingsDialog', () => {
  it('opens on Integrations the first time, and only the user scope without a repository', async () => {
    mounted = mount(SettingsDialog, { props: { open: true, root: '', scope: 'repository' }, attachTo: document.body })
    await flushPromises()
    expect(document.querySelector('[data-group="integrations"]')?.className).toContain('bg-accent')
    expect(document.body.textContent).not.toContain('Repo Settings')
  })

  it('saves the identity only when it changed, with both values', async () => {
    await openAt('identity')
    const [name, email] = [...document.querySelectorAll<HTMLInputElement>('input[aria-label="Name"], input[aria-label="Email"]')]
    expect(name.value).toBe('Ada')
    name.dispatchEvent(new Event('blur'))
    await flushPromises()
    expect(backend.calls.some(([c]) => c === 'set_git_identity')).toBe(false)
    await type(email, 'ada@work.example')
    email.dispatchEvent(new Event('blur'))
    await flushPromises()
    expect(backend.calls.find(([c]) => c === 'set_git_identity')?.[1]).toEqual({ root: '', scope: 'global', name: 'Ada', email: 'ada@work.example' })
    expect(toast.notify).toHaveBeenCalledWith('Commits everywhere will be by Ada')
  })

  it('captures a key, ignores modifiers alone, and asks before taking a key another action holds', async () => {
    await openAt('shortcuts')
    const key = () => document.querySelector('[data-shortcut-row="fetch"]')!.querySelectorAll('button')
    expect(document.body.textContent).not.toContain('About Velmor')
    key()[key().length - 1].click()
    await flushPromises()
    expect(document.querySelector('[data-shortcut-row="fetch"]')?.textContent).toContain('press a key')
    press({ key: 'Shift', code: 'ShiftLeft', shiftKey: true })
    await flushPromises()
    expect(document.querySelector('[data-shortcut-row="fetch"]')?.textContent).toContain('press a key')

    press({ key: 'r', code: 'KeyR', ctrlKey: true })
    await flushPromises()
    expect(document.querySelector('[data-shortcut-row="fetch"]')?.textContent).toContain('is Refresh\'s')
    expect(backend.calls.some(([c]) => c === 'set_menu_shortcuts')).toBe(false)
    byText('button', 'Take it').click()
    await flushPromises()
    expect(shortcutStore.bound.value).toEqual({ refresh: null, fetch: 'CmdOrCtrl+R' })
    expect(shortcutStore.shortcutOf('refresh')).toBeNull()
    expect(shortcutStore.shortcutOf('fetch')).toBe('CmdOrCtrl+R')

    // Resetting them all asks first.
    byText('button', 'Reset all 2').click()
    await flushPromises()
    expect(document.querySelector('[role="alertdialog"]')?.textContent).toContain('Your 2 own shortcuts go')
    byText('button', 'Keep Them').click()
    await flushPromises()
    expect(Object.keys(shortcutStore.bound.value)).toHaveLength(2)
  })
})
