import { beforeEach, describe, expect, it, vi } from 'vitest'
import {
  countText, emptyState, listed, localClone, preferencesFrom, type InboxPreferences, type InboxRequest, type OrganizationInbox,
} from './inbox'

type Handler = (args: Record<string, unknown>) => unknown
let handlers: Record<string, Handler> = {}
vi.mock('../../framework/core', () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) =>
    Promise.resolve().then(() => (handlers[cmd] ? handlers[cmd](args) : null)),
}))

beforeEach(() => {
  vi.resetModules()
  localStorage.clear()
  handlers = {}
})

const request = (number: number, repository: string, createdAt: string): InboxRequest => ({
  number, title: `T${number}`, repository, author: 'bo', createdAt, url: `u${number}`, isDraft: false,
})
const inbox = (...requests: InboxRequest[]): OrganizationInbox => ({ requests, reachedTheLimit: false })
const prefs = (over: Partial<InboxPreferences> = {}): InboxPreferences => ({ hidden: [], ignored: [], oldestFirst: false, ...over })

describe('the inbox list', () => {
  const inboxes = {
    acme: inbox(request(1, 'web', '2026-01-02T00:00:00Z'), request(2, 'api', ''), request(3, 'web', '2026-01-04T00:00:00Z')),
    zeta: inbox(request(9, 'app', '2026-01-03T00:00:00Z'), request(8, 'app', 'not a time')),
  }
  const numbers = (p: InboxPreferences) => listed(['acme', 'zeta'], inboxes, p).map((row) => row.request.number)

  it('sorts by age either way; an unreadable time is the oldest and ties keep their order', () => {
    expect(numbers(prefs())).toEqual([3, 9, 1, 2, 8])
    expect(numbers(prefs({ oldestFirst: true }))).toEqual([2, 8, 1, 9, 3])
  })
  it('leaves out hidden organizations and ignored repositories', () => {
    expect(numbers(prefs({ hidden: ['zeta'] }))).toEqual([3, 1, 2])
    expect(numbers(prefs({ ignored: ['acme/web', 'zeta/app'] }))).toEqual([2])
  })
  it('reads stored preferences leniently', () => {
    expect(preferencesFrom('nonsense')).toEqual(prefs())
    expect(preferencesFrom({ hidden: ['a', 3], oldestFirst: 'yes' })).toEqual(prefs({ hidden: ['a'] }))
    expect(preferencesFrom({ ignored: ['a/b'], oldestFirst: true })).toEqual(prefs({ ignored: ['a/b'], oldestFirst: true }))
  })
  it('finds a local clone only under the forge name', () => {
    const roots = ['/src/web', '/src/web-fork', '/src/api']
    const owners = { '/src/web': 'acme', '/src/web-fork': 'acme', '/src/api': 'other' }
    expect(localClone(roots, owners, 'acme', 'web')).toBe('/src/web')
    expect(localClone(roots, owners, 'acme', 'api')).toBeNull()
    expect(localClone(['/src/renamed'], { '/src/renamed': 'acme' }, 'acme', 'web')).toBeNull()
  })
})

describe('the inbox header and empty states', () => {
  it('counts, names ignored repositories and the limit', () => {
    expect(countText(1, ['acme'], prefs(), {})).toBe('1 across 1 organization')
    expect(countText(0, ['acme', 'zeta'], prefs({ hidden: ['acme', 'zeta'] }), {})).toBe('0 across 0 organizations')
    expect(countText(3, ['acme', 'zeta'], prefs({ ignored: ['acme/web'] }), { acme: { requests: [], reachedTheLimit: true } }))
      .toBe('3 across 2 organizations · 1 repository ignored · the search stopped at its limit, so there are more')
  })
  it('says why nothing is listed', () => {
    const cases: [string[], InboxPreferences, Record<string, string>, string, string][] = [
      [[], prefs(), {}, 'Nothing to show', 'No GitHub organization among your repositories, so there is nothing to search.'],
      [['acme'], prefs(), { acme: 'gh is not authenticated' }, 'Nothing to read', 'acme: gh is not authenticated'],
      [['acme', 'zeta'], prefs(), { acme: 'x', zeta: 'y' }, 'Nothing to read', 'GitHub would not answer about acme, zeta.'],
      [['acme'], prefs({ hidden: ['acme'] }), {}, 'Nothing to show', 'Every organization is filtered out. Tick one to widen the net.'],
      [['acme'], prefs({ ignored: ['acme/web'] }), {}, 'Nothing open', 'Nothing is waiting outside the repository you have ignored.'],
      [['acme'], prefs({ ignored: ['acme/web', 'acme/api'] }), {}, 'Nothing open', 'Nothing is waiting outside the repositories you have ignored.'],
      [['acme', 'zeta'], prefs(), { acme: 'x' }, 'Nothing open', 'Every organization you are watching is clear.'],
    ]
    for (const [organizations, preferences, failures, title, detail] of cases) {
      expect(emptyState(organizations, preferences, failures)).toMatchObject({ title, detail })
    }
  })
})

describe('the inbox store', () => {
  it('shares a load in flight, keeps answers and failures apart, and stores preferences', async () => {
    let asked = 0
    handlers.organization_inbox = (args) => {
      asked += 1
      if (args.organization === 'zeta') throw new Error('gh is not authenticated: run gh auth login\nmore')
      return inbox(request(1, 'web', '2026-01-02T00:00:00Z'))
    }
    const { inboxStore } = await import('./inboxStore')
    const first = inboxStore.load('/src/web', ['acme', 'zeta'])
    const again = inboxStore.load('/src/web', ['acme', 'zeta'])
    expect(again).toBe(first)
    expect(inboxStore.loading.value).toBe(true)
    await first
    expect(asked).toBe(2)
    expect(inboxStore.loading.value).toBe(false)
    expect(inboxStore.requestsOf('acme')).toHaveLength(1)
    expect(inboxStore.failures.value).toEqual({ zeta: 'gh is not authenticated: run gh auth login' })
    await inboxStore.load('/src/web', ['acme', 'zeta'])
    expect(asked).toBe(4)

    inboxStore.setIgnored(['acme/web'])
    inboxStore.setOldestFirst(true)
    expect(JSON.parse(localStorage.getItem('kelvrin.inbox.organizations')!)).toEqual({ hidden: [], ignored: ['acme/web'], oldestFirst: true })
    await inboxStore.load('', ['acme'])
    expect(inboxStore.inboxes.value).toEqual({})
  })

  it('shows the last load started: one overtaken answers late and is dropped, and loading lasts to the last', async () => {
    // each answer waits for the test to release it, in the order the test chooses
    const pending: { organization: unknown; release: () => void }[] = []
    handlers.organization_inbox = (args) => new Promise((resolve) => {
      pending.push({ organization: args.organization, release: () => resolve(inbox(request(args.organization === 'acme' ? 1 : 2, 'web', '2026-01-02T00:00:00Z'))) })
    })
    const { inboxStore } = await import('./inboxStore')
    const early = inboxStore.load('/src/web', ['acme'])
    const late = inboxStore.load('/src/web', ['zeta'])
    await vi.waitFor(() => expect(pending).toHaveLength(2))
    pending[1].release()
    await late
    expect(Object.keys(inboxStore.inboxes.value)).toEqual(['zeta'])
    expect(inboxStore.loading.value).toBe(false)
    pending[0].release()
    await early
    expect(Object.keys(inboxStore.inboxes.value), 'the earlier load dropped').toEqual(['zeta'])

    const before = inboxStore.load('/src/web', ['acme'])
    const after = inboxStore.load('/src/web', ['zeta'])
    await vi.waitFor(() => expect(pending).toHaveLength(4))
    pending[2].release()
    await before
    expect(inboxStore.loading.value, 'still loading the later one').toBe(true)
    pending[3].release()
    await after
    expect(inboxStore.loading.value).toBe(false)
  })
})
