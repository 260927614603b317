// Which of the history dialogs is open: tags, the reflog, and the reflog's Restore question.
import { computed, ref } from 'vue'
import { shellStore as store } from '../shell/shellStore'
import * as historyActions from './historyActions'

export const tagsOpen = ref(false)
export const reflogOpen = ref(false)

/** The commit the tags dialog tags: the one selected in the Unpushed or History view. */
export const taggingRevision = computed(() => {
  const view = store.changesView.value
  return view === 'unpushed' || view === 'history' ? store.selectedCommit.value : null
})

// The reflog's Restore asks the hard-reset question first; this is the hash it would go to.
export const restoreHash = ref<string | null>(null)
export const restoreAsked = computed({
  get: () => restoreHash.value !== null,
  set: (shown: boolean) => { if (!shown) setTimeout(() => { restoreHash.value = null }) },
})

export function restore(): void {
  const hash = restoreHash.value
  if (hash) void historyActions.reset(store.commitTarget.value, hash, 'hard', historyActions.windowHost)
}
