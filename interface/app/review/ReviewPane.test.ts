import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { timeoutsRun } from '../testing/timers'

const backend = await vi.hoisted(async () => (await import('../testing/backend')).fakeBackend())
vi.mock('../../framework/core', () => backend.core)
const { default: ReviewPane } = await import('./ReviewPane.vue')
const { pendingComments } = await import('./review')
const { default: DiffPane } = await import('../code/DiffPane.vue')
const { packAnswer, packedRowsOf, unpackAnswer } = await import('../../framework/packedAnswer')

function deferred<T>() {
  let resolve!: (value: T) => void
  const promise = new Promise<T>((r) => { resolve = r })
  return { promise, resolve }
}

const request = (number: number) => ({ number, title: `PR ${number}`, author: 'octo', headRefName: 'f', baseRefName: 'main' })
const source = (file: string) => ({ head: 'refs/velmor/pr/1', mergeBase: 'b'.repeat(40), files: [{ path: file, indexChange: 'modified' }] })
const diff = { path: 'x', rows: [{ kind: 'added', left: null, right: 'new', leftNumber: null, rightNumber: 1 }], collapsed: [], isBinary: false }

afterAll(timeoutsRun)

beforeEach(() => {
  backend.calls.length = 0
  backend.answers = {
    current_user: () => 'me',
    allowed_merge_methods: () => [],
    review_threads: () => [],
    file_diff_between: () => diff,
  }
})

describe('ReviewPane', () => {
  it('drops the backend.answers for a pull request that is no longer shown', async () => {
    const late = deferred<unknown>()
    backend.answers.read_pull_request = (args) => (args.number === 7 ? late.promise : source('eight.txt'))
    const pane = mount(ReviewPane, { props: { root: '/r', request: request(7) }, attachTo: document.body })
    await flushPromises()
    await pane.setProps({ request: request(8) })
    await flushPromises()
    late.resolve(source('seven.txt'))
    await flushPromises()
    expect(pane.find('[data-file="eight.txt"]').exists()).toBe(true)
    expect(pane.find('[data-file="seven.txt"]').exists()).toBe(false)
    expect(backend.sent('review_threads').map((args) => args.number)).toEqual([8])
    pane.unmount()
  })

  it('keeps unsent comments per pull request and sends them with the verdict', async () => {
    backend.answers.read_pull_request = () => source('a.txt')
    backend.answers.submit_review = () => null
    const pane = mount(ReviewPane, { props: { root: '/keep', request: request(3) }, attachTo: document.body })
    await flushPromises()
    await pane.find('button[title="Comment on line 1"]').trigger('click')
    await pane.find('textarea[aria-label="Comment on line 1"]').setValue('  why?  ')
    await pane.findAll('button').find((b) => b.text() === 'Add')!.trigger('click')
    expect(pendingComments.get('/keep', 3)).toEqual([{ path: 'a.txt', line: 1, side: 'right', startLine: null, body: 'why?' }])
    expect((pane.vm as unknown as { hasUnsent(): boolean }).hasUnsent()).toBe(true)

    // Another pull request starts with none; coming back finds them again.
    await pane.setProps({ request: request(4) })
    await flushPromises()
    expect(pane.findAll('[data-pending]')).toHaveLength(0)
    await pane.setProps({ request: request(3) })
    await flushPromises()
    expect(pane.findAll('[data-pending]')).toHaveLength(1)

    expect(pane.find('[data-submit]').text()).toBe('Submit Review with 1 comment')
    await pane.find('[data-submit]').trigger('click')
    await flushPromises()
    const [sent] = backend.sent('submit_review')
    expect(sent).toMatchObject({ root: '/keep', number: 3, decision: 'approve', body: '' })
    expect(sent.comments).toHaveLength(1)
    expect(pendingComments.get('/keep', 3)).toEqual([])
    expect(pane.emitted('reviewed')).toEqual([[{ merged: false }]])
    pane.unmount()
  })

  // A long file's rows are read through the columns the answer was packed into; a reactive copy
  // of them is read row by row, each made and wrapped, which held the page on opening a file.
  it('hands the diff pane the rows as the answer packed them', async () => {
    backend.answers.read_pull_request = () => source('a.txt')
    backend.answers.file_diff_between = () => {
      const packed = structuredClone(diff)
      packAnswer(packed)
      return unpackAnswer(packed)
    }
    const pane = mount(ReviewPane, { props: { root: '/packed', request: request(5) }, attachTo: document.body })
    await flushPromises()
    const rows = pane.findComponent(DiffPane).props('rows')!
    expect(rows).toHaveLength(1)
    expect(packedRowsOf(rows)).toBeDefined()
    pane.unmount()
  })
})
