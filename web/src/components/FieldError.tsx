/** The one way a form shows what is wrong with it. */
export function FieldError({ error }: { error: string | null }) {
  if (!error) return null;
  return (
    <p class="field-error" role="alert">
      {error}
    </p>
  );
}
