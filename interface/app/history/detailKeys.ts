// Handing the keys from the history list to the commit detail beside it: Enter on a commit
// goes to its first file once the files are read, the context-menu key opens the commit's
// actions menu with its first item focused.
import { nextTick } from 'vue'
import { focusWhenShown } from '../components/focusWhenShown'
import { historySelection } from './historySelection'

const detail = () => document.querySelector<HTMLElement>('[data-testid="history-detail"]')
const actionsButton = () => detail()?.querySelector<HTMLElement>('[aria-label="Commit actions"]') ?? null

export function openCommitDetail(hash: string, menu: boolean): void {
  if (menu) {
    void nextTick(() => {
      const button = actionsButton()
      button?.focus()
      // the menu's trigger opens on Down, as it does from the keyboard
      button?.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, key: 'ArrowDown' }))
    })
    return
  }
  const { commit, files, filesLoading } = historySelection
  focusWhenShown(
    [filesLoading, files, commit],
    () => (filesLoading.value ? null : detail()?.querySelector<HTMLElement>('[data-testid="commit-file"]') ?? actionsButton()),
    () => commit.value?.hash === hash,
  )
}
