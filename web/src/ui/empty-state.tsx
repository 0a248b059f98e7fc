// What a list shows when it has nothing to show: a line saying so and a hint.
export function EmptyState({ title, hint }: { title: string; hint: string }) {
  return (
    <div className="border border-dashed p-12 text-center">
      <p className="font-medium">{title}</p>
      <p className="text-sm text-muted-foreground">{hint}</p>
    </div>
  );
}
