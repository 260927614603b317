import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'

const invoke = vi.fn()
vi.mock('../../framework/core', () => ({ invoke: (...args: unknown[]) => invoke(...args) }))

beforeEach(() => {
  vi.resetModules()
  localStorage.clear()
  document.documentElement.className = ''
  document.documentElement.removeAttribute('style')
  invoke.mockReset()
  invoke.mockResolvedValue(null)
})

describe('theme store', () => {
  it.each([
    ['dark', 'dark', 'dark'],
    ['light', 'light', 'light'],
    ['Dark', 'system', 'light'],
    [null, 'system', 'light'],
  ])('stored %s reads as %s', async (stored, choice, look) => {
    if (stored !== null) localStorage.setItem('kelvrin.theme', stored)
    const { themeStore } = await import('./theme')
    expect(themeStore.theme.value).toBe(choice)
    expect(themeStore.appearance.value).toBe(look)
    expect(document.documentElement.classList.contains('dark')).toBe(look === 'dark')
  })

  it('stores and remembers a new choice, and the toggle never goes back to system', async () => {
    const { themeStore } = await import('./theme')
    themeStore.toggle()
    await nextTick()
    expect(localStorage.getItem('kelvrin.theme')).toBe('dark')
    expect(invoke).toHaveBeenCalledWith('remember_theme', { theme: 'dark' })
    expect(document.documentElement.classList.contains('dark')).toBe(true)
    expect(document.documentElement.style.colorScheme).toBe('dark')
  })

  it("adopts another window's choice without remembering it again", async () => {
    const { themeStore } = await import('./theme')
    window.dispatchEvent(new StorageEvent('storage', { key: 'kelvrin.theme', newValue: 'dark' }))
    await nextTick()
    expect(themeStore.theme.value).toBe('dark')
    expect(document.documentElement.classList.contains('dark')).toBe(true)
    expect(invoke).not.toHaveBeenCalled()
    window.dispatchEvent(new StorageEvent('storage', { key: 'kelvrin.theme', newValue: 'purple' }))
    expect(themeStore.theme.value).toBe('dark')
  })
})

describe('editor font store', () => {
  it.each([
    [null, { family: 'SF Mono', size: 12, weight: 400, lineHeight: 1.5 }, '18px'],
    ['{"size":14}', { family: 'SF Mono', size: 14, weight: 400, lineHeight: 1.5 }, '21px'],
    ['{"size":13,"family":"Fira Code"}', { family: 'Fira Code', size: 13, weight: 400, lineHeight: 1.5 }, '20px'],
    ['not json', { family: 'SF Mono', size: 12, weight: 400, lineHeight: 1.5 }, '18px'],
  ])('stored %s', async (stored, font, rowHeight) => {
    if (stored !== null) localStorage.setItem('kelvrin.editorFont', stored)
    const { editorFontStore } = await import('./editorFont')
    expect({ ...editorFontStore.font }).toEqual(font)
    const style = document.documentElement.style
    expect(style.getPropertyValue('--editor-row-height')).toBe(rowHeight)
    expect(style.getPropertyValue('--editor-font-family')).toBe(
      `"${font.family}", "SF Mono", ui-monospace, SFMono-Regular, Menlo, monospace`,
    )
  })

  it('writes the whole record after a change and reset brings the defaults back', async () => {
    const { editorFontStore } = await import('./editorFont')
    editorFontStore.font.size = 16
    await nextTick()
    expect(JSON.parse(localStorage.getItem('kelvrin.editorFont')!)).toEqual({ family: 'SF Mono', size: 16, weight: 400, lineHeight: 1.5 })
    expect(document.documentElement.style.getPropertyValue('--editor-row-height')).toBe('24px')
    editorFontStore.reset()
    await nextTick()
    expect(JSON.parse(localStorage.getItem('kelvrin.editorFont')!).size).toBe(12)
  })

  it('puts the current family first when the installed list lacks it, and survives a failing list', async () => {
    localStorage.setItem('kelvrin.editorFont', '{"family":"Mine"}')
    const { editorFontStore } = await import('./editorFont')
    invoke.mockResolvedValueOnce(['Fira Code', 'Hack'])
    expect(await editorFontStore.families()).toEqual(['Mine', 'Fira Code', 'Hack'])
    invoke.mockRejectedValueOnce('no fonts')
    expect(await editorFontStore.families()).toEqual(['Mine'])
  })
})

describe('choice store', () => {
  it('falls back on a value that is not allowed and writes plain text on change', async () => {
    localStorage.setItem('kelvrin.tab', 'stack')
    const { choiceStore } = await import('./choice')
    const tab = choiceStore('kelvrin.tab', 'changes', ['changes', 'branches', 'requests'] as const)
    expect(tab.value).toBe('changes')
    tab.value = 'requests'
    await nextTick()
    expect(localStorage.getItem('kelvrin.tab')).toBe('requests')
  })
})

describe('stored tab migration', () => {
  it.each([
    ['"stack"', 'requests'],
    ['branches', 'branches'],
    ['stack', 'stack'],
  ])('%s becomes %s', async (stored, after) => {
    localStorage.setItem('kelvrin.tab', stored)
    const { migrateStoredTab } = await import('./storage')
    migrateStoredTab()
    expect(localStorage.getItem('kelvrin.tab')).toBe(after)
  })
})

describe('repository settings store', () => {
  it('files full records by root, resets, moves, and applies the trunk rule', async () => {
    const s = await import('./repositorySettings')
    expect(s.trunkOf('/a')).toBe('main')
    s.updateSettings('/a', { defaultBranch: 'trunk' })
    const stored = JSON.parse(localStorage.getItem('kelvrin.repositorySettings')!)
    expect(stored['/a']).toEqual({ ...s.repositorySettingsDefaults, defaultBranch: 'trunk' })
    expect(s.trunkOf('/a')).toBe('trunk')
    s.moveSettings('/a', '/b')
    expect(s.storedSettings('/a')).toBeUndefined()
    expect(s.settingsFor('/b').defaultBranch).toBe('trunk')
    s.resetSettings('/b')
    expect(JSON.parse(localStorage.getItem('kelvrin.repositorySettings')!)).toEqual({})
  })

  it('gives sample roots fixed settings that updates do not touch', async () => {
    const s = await import('./repositorySettings')
    s.sampleRoots.value = ['/sample']
    s.updateSettings('/sample', { staleAfterDays: 3 })
    expect(s.settingsFor('/sample')).toEqual({ ...s.repositorySettingsDefaults, worktreeHookPath: '.velmor/hooks/post-worktree-create' })
    expect(localStorage.getItem('kelvrin.repositorySettings')).toBeNull()
  })
})
