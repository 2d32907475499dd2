// The one confirmed delete of the catalogue pages: ask in place, delete
// through the API, tell the outcome in a toast.
import { errorText } from '../api/client';
import { toast } from '../toast';
import { ConfirmButton } from './Confirm';
import { Icon } from './Icon';

interface Props {
  name: string;
  question: string;
  /** The toast after success: "„Rudern“ gelöscht". */
  done: string;
  remove: () => Promise<void>;
  onDeleted: () => void;
}

export function DeleteButton({ name, question, done, remove, onDeleted }: Props) {
  return (
    <ConfirmButton
      class="icon-btn btn-danger"
      label={`${name} löschen`}
      question={question}
      confirmLabel="Löschen"
      onConfirm={async () => {
        try {
          await remove();
          toast(done);
          onDeleted();
        } catch (e) {
          toast(errorText(e), 'error');
        }
      }}
    >
      <Icon name="trash" />
    </ConfirmButton>
  );
}
