import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { nextTick } from 'vue'

type Handler = (args: Record<string, unknown>) => unknown
let handlers: Record<string, Handler> = {}
let chosen: string | null = null

vi.mock('../../framework/core', () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) => {
    if (cmd === 'plugin:dialog|open') return Promise.resolve(chosen)
    return Promise.resolve().then(() => (handlers[cmd] ? handlers[cmd](args) : null))
  },
}))

beforeEach(() => {
  vi.resetModules()
  localStorage.clear()
  document.body.innerHTML = ''
  handlers = {}
  chosen = null
})

async function store(roots: string[], current: string | null) {
  localStorage.setItem('kelvrin.repositories', JSON.stringify({ roots, current }))
  return (await import('./store')).repositoriesStore
}

describe('the repositories store', () => {
  it('adds in name order, forgets, and keeps the list in storage', async () => {
    const repositories = await store(['/a/beta'], '/a/beta')
    repositories.add('/b/alpha')
    repositories.add('/a/beta')
    expect(repositories.roots.value).toEqual(['/b/alpha', '/a/beta'])
    expect(repositories.current.value).toBe('/a/beta')
    repositories.remove('/a/beta')
    expect(repositories.current.value).toBe('/b/alpha')
    await nextTick()
    expect(JSON.parse(localStorage.getItem('kelvrin.repositories')!)).toEqual({ roots: ['/b/alpha'], current: '/b/alpha' })
  })

  it('drops a pending-work answer for a list that changed meanwhile', async () => {
    const repositories = await store(['/a'], '/a')
    let release!: (v: unknown) => void
    handlers.pending_work = () => new Promise((r) => { release = r })
    const reading = repositories.readPending()
    repositories.add('/b')
    await flushPromises()
    release([{ root: '/a', hasChanges: true, changedFiles: 1, hasConflicts: false, isMissing: false }])
    await reading
    expect(repositories.pending.value).toEqual({})
  })
})

describe('the sidebar', () => {
  it('groups by owner with Local last, marks pending work and collapses a group', async () => {
    const repositories = await store(['/src/app', '/src/lib', '/src/scratch', '/gone'], '/src/app')
    handlers.repository_owners = () => [
      { root: '/src/app', owner: 'zeta', forge: 'gitHub' },
      { root: '/src/lib', owner: 'acme', forge: 'gitHub' },
      { root: '/src/scratch', owner: null, forge: 'unknown' },
      { root: '/gone', owner: null, forge: 'unknown' },
    ]
    handlers.pending_work = () => [
      { root: '/src/lib', hasChanges: true, changedFiles: 3, hasConflicts: true, isMissing: false },
      { root: '/gone', hasChanges: false, changedFiles: 0, hasConflicts: false, isMissing: true },
    ]
    await repositories.readOwners()
    await repositories.readPending()
    const { default: Sidebar } = await import('./RepositorySidebar.vue')
    const sidebar = mount(Sidebar, { props: { inboxMode: false, reviewElsewhere: false }, attachTo: document.body })
    await flushPromises()
    const groups = sidebar.findAll('[aria-expanded]').map((g) => g.text())
    expect(groups).toEqual(['acme', 'zeta', 'Local'])
    expect(sidebar.text()).toContain('Inbox')
    expect(sidebar.find('[aria-label="lib has 3 conflicted or uncommitted files"]').exists()).toBe(true)
    expect(sidebar.text()).toContain('missing')
    expect(sidebar.find('[aria-current="true"]').text()).toContain('app')

    await sidebar.findAll('[aria-expanded]')[0].trigger('click')
    expect(sidebar.find('[aria-label="acme has repositories with uncommitted changes"]').exists()).toBe(true)
    expect(JSON.parse(localStorage.getItem('kelvrin.collapsedOrganizations')!)).toEqual(['acme'])

    await sidebar.findAll('[data-repository-row]')[0].trigger('click')
    expect(sidebar.emitted('open')).toEqual([['/src/app']])
    sidebar.unmount()
  })

  it('with no repositories offers one large button to add one', async () => {
    await store([], null)
    const { default: Sidebar } = await import('./RepositorySidebar.vue')
    const sidebar = mount(Sidebar, { props: { inboxMode: false, reviewElsewhere: false } })
    await sidebar.get('[aria-label="Add Repository"]').trigger('click')
    expect(sidebar.text()).toContain('No repositories')
    expect(sidebar.emitted('add')).toHaveLength(1)
  })
})

describe('the add dialog', () => {
  async function dialog(kind: 'open' | 'clone' | 'create') {
    await store([], null)
    const { default: AddRepositoryDialog } = await import('./AddRepositoryDialog.vue')
    const wrapper = mount(AddRepositoryDialog, { props: { open: true, kind }, attachTo: document.body })
    await flushPromises()
    const confirm = () => [...document.querySelectorAll('button')].find((b) => b.getAttribute('type') === 'submit')!
    const choose = () => [...document.querySelectorAll('button')].find((b) => b.textContent?.includes('Choose'))!.click()
    return { wrapper, confirm, choose }
  }

  it('offers every repository below a folder, all ticked, and adds the ticked ones', async () => {
    const { wrapper, confirm, choose } = await dialog('open')
    expect(confirm().disabled).toBe(true)
    chosen = '/work'
    handlers.repositories_in = () => ['/work/a', '/work/b', '/work/c']
    choose()
    await flushPromises()
    expect(document.body.textContent).toContain('That folder is not a repository, but it holds 3 of them.')
    const boxes = [...document.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')]
    boxes[1].click()
    await flushPromises()
    confirm().click()
    await flushPromises()
    expect(wrapper.emitted('added')).toEqual([[['/work/a', '/work/c'], 'Added']])
  })

  it('refuses a folder with no repository', async () => {
    const { confirm, choose } = await dialog('open')
    chosen = '/empty'
    handlers.repositories_in = () => []
    choose()
    await flushPromises()
    expect(document.body.textContent).toContain('Nothing in that folder is a repository, or in the three levels below it.')
    expect(confirm().disabled).toBe(true)
  })

  it('clones under the suggested name, and keeps the dialog open when that fails', async () => {
    const { wrapper, confirm, choose } = await dialog('clone')
    handlers.folder_name_for_url = (args) => String(args.url).replace(/.*\//, '').replace(/\.git$/, '')
    const url = document.querySelector<HTMLInputElement>('input[placeholder^="git@"]')!
    url.value = 'https://example.com/team/tool.git'
    url.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(confirm().disabled).toBe(true)
    chosen = '/dest'
    choose()
    await flushPromises()
    expect(document.body.textContent).toContain('Goes to /dest/tool')
    handlers.clone_repository = () => {
      throw 'unexpected output from git: /dest/tool already exists'
    }
    confirm().click()
    await flushPromises()
    expect(wrapper.emitted('added')).toBeUndefined()
    handlers.clone_repository = (args) => `${args.parent}/${args.name}`
    confirm().click()
    await flushPromises()
    expect(wrapper.emitted('added')).toEqual([[['/dest/tool'], 'Cloned']])
  })
})
