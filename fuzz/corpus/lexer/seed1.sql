select a, 'x''y' from t -- c
/* block
comment */ begin
  null;
end;
$$ body $$;
