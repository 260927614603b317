import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'

const backend = await vi.hoisted(async () => (await import('../testing/backend')).fakeBackend())
vi.mock('../../framework/core', () => backend.core)

const found = (number: number, repository: string) => ({
  number, title: `T${number}`, repository, author: '', createdAt: '2026-01-02T00:00:00Z', url: `u${number}`, isDraft: false,
})
const pull = (number: number) => ({ number, title: `T${number}`, author: 'bo', headRefName: 'f', baseRefName: 'trunk' })

async function pane() {
  const { repositoriesStore } = await import('../repositories/store')
  repositoriesStore.owners.value = { '/src/web': 'acme' }
  const { default: InboxPane } = await import('./InboxPane.vue')
  const wrapper = mount(InboxPane, { props: { root: '/src/web', organizations: ['acme'], refreshToken: 0 }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

beforeEach(() => {
  vi.resetModules()
  localStorage.clear()
  localStorage.setItem('kelvrin.repositories', JSON.stringify({ roots: ['/src/web'], current: '/src/web' }))
  document.body.innerHTML = ''
  backend.calls.length = 0
  backend.answers = {
    organization_inbox: () => ({ requests: [found(7, 'web'), found(8, 'api')], reachedTheLimit: false }),
    pull_request_elsewhere: (args) => pull(args.number as number),
    review_cache: () => '/cache/reviews/acme/api',
  }
})

describe('InboxPane', () => {
  it('reviews a request in its local clone, and any other through the review cache', async () => {
    const wrapper = await pane()
    const rows = wrapper.findAll('[role="listitem"]')
    expect(rows.map((r) => r.text())).toEqual([
      expect.stringContaining('acme/web · somebody'), expect.stringContaining('acme/api · somebody'),
    ])
    expect(rows[0].text()).toContain('Review')
    expect(rows[1].text()).toContain('Fetch')

    await rows[0].trigger('click')
    await flushPromises()
    await rows[1].trigger('click')
    await flushPromises()
    expect(wrapper.emitted('review')).toEqual([
      ['/src/web', pull(7), 'acme/web'],
      ['/cache/reviews/acme/api', pull(8), 'acme/api'],
    ])
    expect(backend.sent('review_cache'))
      .toEqual([{ repository: 'acme/api', number: 8, baseRefName: 'trunk' }])
    wrapper.unmount()
  })

  it('leaves the list as it was when a request cannot be read', async () => {
    backend.answers.pull_request_elsewhere = () => { throw new Error('gh is not authenticated: run gh auth login') }
    const wrapper = await pane()
    await wrapper.findAll('[role="listitem"]')[1].trigger('click')
    await flushPromises()
    expect(wrapper.emitted('review')).toBeUndefined()
    expect(wrapper.findAll('[role="listitem"]')).toHaveLength(2)
    expect(wrapper.findAll('[role="listitem"]')[1].text()).toContain('Fetch')
    wrapper.unmount()
  })
})
