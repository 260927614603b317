import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'

type Handler = (args: Record<string, unknown>) => unknown
let handlers: Record<string, Handler> = {}
let searches = 0

vi.mock('../../framework/core', () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) =>
    Promise.resolve().then(() => (handlers[cmd] ? handlers[cmd](args) : null)),
}))

const actions = [
  { id: 'push', label: 'Push', menu: 'Repository', bindable: true, shortcut: 'CmdOrCtrl+Shift+U' },
  { id: 'prune', label: 'Prune Branches…', menu: 'Branch', bindable: true, shortcut: 'CmdOrCtrl+P' },
  { id: 'command-palette', label: 'Command Palette…', menu: 'View', bindable: true, shortcut: 'CmdOrCtrl+K' },
]

beforeEach(() => {
  vi.resetModules()
  localStorage.clear()
  document.body.innerHTML = ''
  localStorage.setItem('kelvrin.repositories', JSON.stringify({ roots: ['/src/velmor'], current: '/src/velmor' }))
  searches = 0
  handlers = {
    set_menu_shortcuts: () => actions,
    search_files: (args) => {
      searches += 1
      return args.query === 'needle' ? [{ path: 'src/a.ts', line: 3, text: 'const needle = 1' }] : []
    },
  }
})

async function palette(props: Record<string, unknown> = {}) {
  const { default: CommandPalette } = await import('./CommandPalette.vue')
  const wrapper = mount(CommandPalette, {
    props: { open: true, views: [], unavailable: [], target: '/src/velmor', ...props },
    attachTo: document.body,
  })
  await flushPromises()
  const input = document.querySelector<HTMLInputElement>('input[role="combobox"]')!
  const type = async (text: string) => {
    input.value = text
    input.dispatchEvent(new Event('input'))
    await flushPromises()
  }
  const key = async (k: string, shiftKey = false) => {
    input.dispatchEvent(new KeyboardEvent('keydown', { key: k, shiftKey, bubbles: true, cancelable: true }))
    await flushPromises()
  }
  const options = () => [...document.querySelectorAll('[role="option"]')].map((o) => o.textContent?.trim() ?? '')
  return { wrapper, type, key, options }
}

describe('the command palette', () => {
  it('lists the installed menu actions and runs the chosen one by its id', async () => {
    const { wrapper, type, key, options } = await palette()
    expect(document.querySelector('input[role="combobox"]')?.getAttribute('placeholder')).toBe('Search everything — commands, places, code…')
    expect(options().some((o) => o.startsWith('Push'))).toBe(true)
    expect(options().some((o) => o.startsWith('Command Palette'))).toBe(false)
    await type('tidy')
    expect(options()).toEqual([expect.stringContaining('Prune Branches…'), 'Find the commits that added or removed “tidy”'])
    await key('Enter')
    expect(wrapper.emitted('run')).toEqual([['prune']])
    expect(wrapper.emitted('update:open')).toEqual([[false]])
    wrapper.unmount()
  })

  it('searches the files a moment after typing, and asks for more than one letter', async () => {
    vi.useFakeTimers()
    const { wrapper, type, key, options } = await palette()
    await key('Tab')
    await key('Tab')
    await key('Tab')
    await key('Tab')
    expect(document.querySelector('[role="tab"][aria-selected="true"]')?.textContent).toBe('In the files')
    await type('n')
    await vi.advanceTimersByTimeAsync(200)
    expect(document.body.textContent).toContain('Keep typing — a letter or two matches most of a repository.')
    expect(searches).toBe(0)
    await type('needle')
    await vi.advanceTimersByTimeAsync(100)
    expect(searches).toBe(0)
    await vi.advanceTimersByTimeAsync(100)
    await flushPromises()
    expect(searches).toBe(1)
    expect(options()).toEqual([expect.stringContaining('const needle = 1')])
    await key('Tab', true)
    expect(document.querySelector('[role="tab"][aria-selected="true"]')?.textContent).toBe('Actions')
    vi.useRealTimers()
    wrapper.unmount()
  })
})
