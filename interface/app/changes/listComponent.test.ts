import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import type { FileStatus } from '../records'
import FileList from './FileList.vue'
import type { Section } from './fileList'

const st = (path: string, indexChange: FileStatus['indexChange'], worktreeChange: FileStatus['worktreeChange']): FileStatus =>
  ({ path, originalPath: null, indexChange, worktreeChange, conflict: null })
const section = (statuses: FileStatus[]): Section =>
  ({ root: '/r', title: 'main', statuses, isCommitTarget: true, unreadable: null, canRemove: false })
const base = { selected: [], selectedIn: null, focused: null, focusedIn: null, loaded: true }

describe('FileList', () => {
  afterEach(() => { vi.useRealTimers() })

  it('puts only the rows in view into the page, however long the list', () => {
    const many = Array.from({ length: 20_000 }, (_, i) => st(`dir/file${i}.ts`, 'modified', 'unmodified'))
    const list = mount(FileList, { props: { ...base, sections: [section(many)] } })
    const rows = list.findAll('[data-changed-file]').length
    expect(rows).toBeGreaterThan(10)
    expect(rows).toBeLessThan(100)
  })

  it('draws the rows in view first and the rows around them once that frame is drawn', async () => {
    vi.useFakeTimers()
    const many = Array.from({ length: 20_000 }, (_, i) => st(`dir/file${i}.ts`, 'modified', 'unmodified'))
    const list = mount(FileList, { props: { ...base, sections: [section(many)] } })
    const first = list.findAll('[data-changed-file]').length
    // no height measured yet: the rows of a 900 px list, the title row's 26 px among them
    expect(first).toBe(Math.ceil((900 - 26) / 40))
    vi.runAllTimers()
    await nextTick()
    expect(list.findAll('[data-changed-file]').length).toBe(Math.ceil((900 + 400 - 26) / 40))
  })

  it('holds its place while the snapshot is read, then shows the rows in it', async () => {
    const list = mount(FileList, { props: { ...base, loaded: false, loading: true, sections: [section([])] } })
    const scroller = list.find('[data-file-rows]')
    expect(scroller.text()).toContain('Loading…')
    expect(scroller.attributes('tabindex')).toBe('-1')
    expect(scroller.attributes('data-loading')).toBeDefined()
    await list.setProps({ loaded: true, loading: false, sections: [section([st('a.txt', 'modified', 'unmodified')])] })
    expect(list.find('[data-file-rows]').element).toBe(scroller.element)
    expect(scroller.text()).not.toContain('Loading…')
    expect(scroller.attributes('tabindex')).toBe('0')
    expect(scroller.attributes('data-loading')).toBeUndefined()
    expect(list.findAll('[data-changed-file]').map((row) => row.attributes('data-path'))).toEqual(['a.txt'])
  })

  it('starts a list read afresh at its top', async () => {
    const files = (n: number, name: string) => Array.from({ length: n }, (_, i) => st(`${name}${i}.ts`, 'modified', 'unmodified'))
    const list = mount(FileList, { props: { ...base, sections: [section(files(5000, 'one'))] } })
    const scroller = list.find('[data-file-rows]')
    scroller.element.scrollTop = 100_000
    await scroller.trigger('scroll')
    expect(list.find('[data-changed-file]').attributes('data-path')).not.toBe('one0.ts')
    await list.setProps({ loaded: false, loading: true, sections: [section([])] })
    await list.setProps({ loaded: true, loading: false, sections: [section(files(5000, 'two'))] })
    expect(list.find('[data-changed-file]').attributes('data-path')).toBe('two0.ts')
  })

  it('stages a half-staged file from its indeterminate box without selecting it', async () => {
    const list = mount(FileList, { props: { ...base, sections: [section([st('a.txt', 'modified', 'modified')])] } })
    const box = list.find<HTMLInputElement>('input[type="checkbox"]')
    expect(box.element.indeterminate).toBe(true)
    await box.trigger('click')
    expect(list.emitted('setStaged')).toEqual([[['a.txt'], true, '/r']])
    expect(list.emitted('select')).toBeUndefined()
  })

  it('says so when every section is empty', () => {
    const list = mount(FileList, { props: { ...base, sections: [section([])] } })
    expect(list.text()).toContain('No local changes')
  })
})
