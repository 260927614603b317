import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { byText, type } from '../testing/dom'

const backend = await vi.hoisted(async () => (await import('../testing/backend')).fakeBackend({ strict: true }))
vi.mock('../../framework/core', () => backend.core)
vi.mock('../toast', () => ({ notify: vi.fn(), notifyError: vi.fn() }))

const { default: SupportDialog } = await import('./SupportDialog.vue')
const { progressText, updateStore } = await import('./updateStore')
const toast = await import('../toast')

let mounted: VueWrapper | null = null
beforeEach(() => {
  backend.calls.length = 0
  backend.answers = {}
  vi.mocked(toast.notify).mockClear()
  vi.mocked(toast.notifyError).mockClear()
})
afterEach(() => {
  mounted?.unmount()
  mounted = null
  document.body.innerHTML = ''
})

describe('SupportDialog', () => {
  const details = [{ name: 'Velmor', value: '2.3.0' }, { name: 'Platform', value: 'Debian GNU/Linux 12' }]

  it('sends the message as typed, the address trimmed or null, and the details it showed', async () => {
    backend.answers.support_details = () => details
    backend.answers.send_support_request = () => ({ filed: false })
    mounted = mount(SupportDialog, { props: { open: true }, attachTo: document.body })
    await flushPromises()
    byText('button', 'Show what is attached (2)').click()
    await flushPromises()
    expect(document.querySelector('[data-testid="support-details"]')?.textContent).toContain('Debian GNU/Linux 12')

    const send = byText('button', 'Send') as HTMLButtonElement
    await type(document.querySelector('textarea')!, '  123456789  ')
    expect(send.disabled).toBe(true)
    await type(document.querySelector('textarea')!, ' 1234567890 ')
    expect(send.disabled).toBe(false)
    await type(document.querySelector('input[type="email"]')!, '  me@example.com ')
    send.click()
    await flushPromises()
    expect(backend.calls.at(-1)).toEqual(['send_support_request', { message: ' 1234567890 ', from: 'me@example.com', details }])
    expect(document.body.textContent).toContain('That did not get through.')

    // Not filed: reopening keeps the message; the empty address goes as null.
    await mounted.setProps({ open: false })
    await mounted.setProps({ open: true })
    await flushPromises()
    expect((document.querySelector('textarea') as HTMLTextAreaElement).value).toBe(' 1234567890 ')
    await type(document.querySelector('input[type="email"]')!, '   ')
    backend.answers.send_support_request = () => ({ filed: true })
    byText('button', 'Send').click()
    await flushPromises()
    expect(backend.calls.at(-1)?.[1].from).toBeNull()
    expect(document.body.textContent).toContain('It is with me, and I read all of these.')

    // Filed: reopening starts a fresh form.
    await mounted.setProps({ open: false })
    await mounted.setProps({ open: true })
    await flushPromises()
    expect((document.querySelector('textarea') as HTMLTextAreaElement).value).toBe('')
  })
})

describe('update store', () => {
  it('says how far the download is, with or without its size', () => {
    expect(progressText(12_345_678, 45_600_000)).toBe('12.3 of 45.6 MB')
    expect(progressText(0, null)).toBe('0.0 MB')
  })

  it('checks quietly or aloud, and a failed install keeps the update for another try', async () => {
    backend.answers['plugin:updater|check'] = () => null
    await updateStore.check('aloud')
    expect(toast.notify).toHaveBeenCalledWith('This is the latest version')
    backend.answers['plugin:updater|check'] = () => { throw 'The update manifest could not be read: Could not connect to server.' }
    await updateStore.check('quietly')
    expect(toast.notifyError).not.toHaveBeenCalled()

    backend.answers['plugin:updater|check'] = () => ({ rid: 7, currentVersion: '2.3.0', version: '2.4.0', date: null, body: 'Notes' })
    await updateStore.check('quietly')
    expect(updateStore.pending.value?.version).toBe('2.4.0')
    expect(updateStore.showing.value).toBe(false)
    updateStore.show()
    expect(updateStore.showing.value).toBe(true)

    backend.answers['plugin:event|listen'] = () => 1
    backend.answers['plugin:event|unlisten'] = () => null
    backend.answers['plugin:updater|download_and_install'] = () => { throw 'The update\'s signature does not verify, so it was not installed.' }
    await updateStore.install()
    expect(toast.notifyError).toHaveBeenCalledWith('The update\'s signature does not verify, so it was not installed.')
    expect(updateStore.pending.value?.installing).toBe(false)
    expect(backend.calls.find(([c]) => c === 'plugin:updater|download_and_install')?.[1]).toEqual({ rid: 7 })
    expect(backend.calls.some(([c]) => c === 'plugin:process|restart')).toBe(false)
  })

  it('asks merge windows to close before restarting, and waits for the ones that hold choices', async () => {
    let labels = ['main', 'merge-a-1234']
    backend.answers['plugin:window|get_all_windows'] = () => labels
    backend.answers['plugin:event|emit_to'] = () => null
    backend.answers['plugin:process|restart'] = () => null
    const left = await updateStore.closeMergeWindows(300)
    expect(left).toEqual(['merge-a-1234'])
    expect(backend.calls.filter(([c]) => c === 'plugin:event|emit_to').map(([, a]) => a.target)).toEqual(['merge-a-1234'])
    await updateStore.restartWhenClear(300)
    expect(backend.calls.some(([c]) => c === 'plugin:process|restart')).toBe(false)
    expect(updateStore.waitingFor.value).toEqual(['merge-a-1234'])
    labels = ['main']
    await updateStore.restartWhenClear(300)
    expect(backend.calls.some(([c]) => c === 'plugin:process|restart')).toBe(true)
  })
})
