import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'

// The backend as a table of answers per command; every call is recorded.
const calls: [string, Record<string, unknown>][] = []
let answers: Record<string, (args: Record<string, unknown>) => unknown> = {}
vi.mock('../../framework/core', () => ({
  invoke: async (command: string, args: Record<string, unknown>) => {
    calls.push([command, args])
    const answer = answers[command]
    if (!answer) throw new Error(`unexpected ${command}`)
    return answer(args)
  },
}))
vi.mock('../toast', () => ({ notify: vi.fn(), notifyError: vi.fn() }))

const { default: NewBranchDialog } = await import('./NewBranchDialog.vue')
const { default: RemotesDialog } = await import('./RemotesDialog.vue')
const { default: SwitchBranchDialog } = await import('./SwitchBranchDialog.vue')
const toast = await import('../toast')

let mounted: VueWrapper | null = null
beforeEach(() => {
  calls.length = 0
  vi.mocked(toast.notify).mockClear()
})
afterEach(() => {
  mounted?.unmount()
  mounted = null
  document.body.innerHTML = ''
})

function byText(selector: string, text: string): HTMLElement {
  const found = [...document.querySelectorAll<HTMLElement>(selector)].find((e) => e.textContent?.trim() === text)
  if (!found) throw new Error(`no ${selector} reading ${text}`)
  return found
}

async function type(element: Element, value: string): Promise<void> {
  const input = element as HTMLInputElement
  input.value = value
  input.dispatchEvent(new Event('input'))
  await flushPromises()
}

describe('NewBranchDialog', () => {
  beforeEach(() => {
    answers = {
      branch_choices: () => ({ branches: [], startingPoints: ['main', 'origin/main', 'origin/dev'], defaultRemoteBranch: 'origin/main' }),
      branch_prefixes: () => [{ name: 'feat', explanation: 'A new capability' }, { name: 'fix', explanation: 'A defect repaired' }],
      branch_name_preview: ({ prefix, description }) => {
        const slug = String(description).toLowerCase().replace(/\s+/g, '-')
        return prefix ? `${prefix}/${slug}` : slug
      },
      create_branch: () => null,
    }
  })

  it('previews the name as the description is typed and creates it from the remote trunk', async () => {
    mounted = mount(NewBranchDialog, { props: { root: '/r', open: true }, attachTo: document.body })
    await flushPromises()
    const preview = () => document.querySelector('[data-testid="branch-preview"]')!.textContent
    expect(preview()).toBe('feat/')
    expect(document.body.textContent).toContain("Branched from the remote's trunk.")
    await type(document.querySelector('[data-testid="branch-description"]')!, 'New login')
    expect(preview()).toBe('feat/new-login')
    byText('button', 'Create Branch and Switch To It').click()
    await flushPromises()
    expect(calls.at(-1)).toEqual(['create_branch', { root: '/r', name: 'feat/new-login', startPoint: 'origin/main' }])
    expect(mounted.emitted('created')).toEqual([['feat/new-login']])
  })

  it('announces a stack when it starts from another branch', async () => {
    mounted = mount(NewBranchDialog, { props: { root: '/r', open: true, from: 'origin/dev' }, attachTo: document.body })
    await flushPromises()
    expect(document.body.textContent).toContain('Built on another branch — prepared as a stack.')
    expect(byText('button', 'Create Branch and Switch To It').hasAttribute('disabled')).toBe(true)
  })
})

describe('SwitchBranchDialog', () => {
  it('renames the current branch and says the remote keeps the old name', async () => {
    answers = {
      branch_choices: () => ({
        branches: [{ name: 'feat/a', isCurrent: true, upstream: 'origin/feat/a' }, { name: 'main', isCurrent: false, upstream: null }],
        startingPoints: [], defaultRemoteBranch: null,
      }),
      rename_branch: () => null,
    }
    mounted = mount(SwitchBranchDialog, { props: { root: '/r', open: true }, attachTo: document.body })
    await flushPromises()
    expect(document.body.textContent).toContain('Currently on feat/a.')
    byText('button', 'Rename feat/a').click()
    await flushPromises()
    await type(document.querySelector('input[placeholder="New name"]')!, ' feat/b ')
    byText('button', 'Rename').click()
    await flushPromises()
    expect(calls.at(-1)).toEqual(['rename_branch', { root: '/r', from: 'feat/a', to: 'feat/b' }])
    expect(toast.notify).toHaveBeenCalledWith('Renamed to feat/b — the remote branch is still feat/a')
    expect(mounted.emitted('switched')).toHaveLength(1)
  })
})

describe('RemotesDialog', () => {
  let listed: { name: string; fetchUrl: string; pushUrl: string }[]
  beforeEach(() => {
    listed = [{ name: 'origin', fetchUrl: 'https://***@h/o/r', pushUrl: 'git@h:o/r' }]
    answers = {
      remotes: () => listed,
      add_remote: ({ name, url }) => {
        listed.push({ name: String(name), fetchUrl: String(url), pushUrl: String(url) })
        return null
      },
      remove_remote: ({ name }) => {
        listed = listed.filter((r) => r.name !== name)
        return null
      },
    }
  })

  it('lists remotes, adds one and removes one after asking', async () => {
    mounted = mount(RemotesDialog, { props: { root: '/r', open: true, trackedRemote: 'origin' }, attachTo: document.body })
    await flushPromises()
    const origin = document.querySelector('[data-testid="remote-origin"]')!
    expect(origin.textContent).toContain('tracking')
    expect(origin.textContent).toContain('pushes elsewhere')
    expect(origin.textContent).toContain('https://***@h/o/r')

    const add = byText('button', 'Add')
    await type(document.querySelector('input[placeholder="name"]')!, ' origin ')
    await type(document.querySelector('input[placeholder="https://… or git@…"]')!, '/srv/up')
    expect(add.hasAttribute('disabled')).toBe(true)
    await type(document.querySelector('input[placeholder="name"]')!, ' upstream ')
    add.click()
    await flushPromises()
    expect(calls).toContainEqual(['add_remote', { root: '/r', name: 'upstream', url: '/srv/up' }])
    expect(mounted.emitted('changed')).toEqual([['Added upstream']])
    expect(document.querySelector('[data-testid="remote-upstream"]')).not.toBeNull()

    ;(document.querySelector('[aria-label="Remove upstream"]') as HTMLElement).click()
    await flushPromises()
    expect(document.body.textContent).toContain('Remove it?')
    byText('button', 'Remove').click()
    await flushPromises()
    expect(mounted.emitted('changed')?.[1]).toEqual(['Removed upstream'])
    expect(document.querySelector('[data-testid="remote-upstream"]')).toBeNull()
  })
})
